create
  table t