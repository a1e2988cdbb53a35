#!/usr/bin/env bash
# Fails when the layers under <root>/src stop standing one on another. Three rules:
#   1. includes: a file in src/<layer>/ may include "<other>/..." only when <other> stands at the
#      same place or lower in the list below; includes of tests/, tools/, bench/ or fuzz/ from
#      src/ are refused;
#   2. forward declarations: a file in src/<layer>/ may not declare `class X;` or `struct X;` for a
#      class of a higher layer. A class belongs to the lowest layer whose headers define it, or to
#      the layer that kFutureClasses names for it (classes of layers not written yet);
#   3. links: src/<layer>/CMakeLists.txt declares `allsql_layer(<layer> DEPENDS ...)` with its own
#      name and only lower layers, and names no higher layer's library (allsql_<layer>) elsewhere.
#
# usage: check_layers.sh [root]     (root defaults to the repository)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
layers=(platform crypto core storage expressions tables sql components plugin)

# Classes that lower layers must not name, for layers whose headers do not define them yet:
# "<layer>:<class> <class> ...".
future_classes=(
  "tables:TDataCursor TDataTable"
  "sql:TDataQuery TSourceTable TQueryStatement"
)

declare -A rank_of_layer=()
for i in "${!layers[@]}"; do rank_of_layer[${layers[$i]}]=$i; done

rank_of() {
  echo "${rank_of_layer[$1]:--1}"
}

status=0
refuse() {
  echo "$*" >&2
  status=1
}

[[ -d $root/src ]] || { echo "$root/src: no such directory" >&2; exit 2; }

# ---- The owner of each class: the lowest layer that defines it ---------------------------------
declare -A class_rank=()
own_class() {  # name rank
  local known=${class_rank[$1]:-}
  if [[ -z $known ]] || (( $2 < known )); then class_rank[$1]=$2; fi
}
for entry in "${future_classes[@]}"; do
  layer=${entry%%:*}
  for name in ${entry#*:}; do own_class "$name" "$(rank_of "$layer")"; done
done
for layer in "${layers[@]}"; do
  [[ -d $root/src/$layer ]] || continue
  rank=$(rank_of "$layer")
  # A definition: `class X {`, `class X final : public Y {`, or the head alone on its line.
  while read -r name; do
    own_class "$name" "$rank"
  done < <(find "$root/src/$layer" -type f -name '*.h' -print0 |
           xargs -0 -r grep -h -E \
             '^[[:space:]]*(class|struct)[[:space:]]+[A-Za-z_][A-Za-z0-9_]*([[:space:]]+final)?[[:space:]]*([:{].*)?$' |
           sed -E 's/^[[:space:]]*(class|struct)[[:space:]]+([A-Za-z_][A-Za-z0-9_]*).*/\2/' || true)
done

# ---- Rules 1 and 2, file by file ------------------------------------------------------------------
while IFS= read -r -d '' file; do
  rel=${file#"$root/src/"}
  own=${rel%%/*}
  own_rank=$(rank_of "$own")
  if (( own_rank < 0 )); then
    refuse "$rel: folder '$own' is not a layer"
    continue
  fi
  while IFS=: read -r line target; do
    top=${target%%/*}
    [[ $target == */* ]] || continue
    case $top in
      tests | tools | bench | fuzz)
        refuse "src/$rel:$line: includes \"$target\" from outside src/"
        continue
        ;;
    esac
    target_rank=$(rank_of "$top")
    (( target_rank < 0 )) && continue
    if (( target_rank > own_rank )); then
      refuse "src/$rel:$line: layer '$own' includes \"$target\" of the higher layer '$top'"
    fi
  done < <(grep -n -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/' || true)
  # A declaration starts a line or follows '{' or ';' (`namespace veltra { class X; }`); a
  # friend declaration names a class without declaring it here.
  while IFS=: read -r line name; do
    class_owner=${class_rank[$name]:-}
    [[ -n $class_owner ]] || continue
    if (( class_owner > own_rank )); then
      refuse "src/$rel:$line: layer '$own' declares class '$name' of the higher layer" \
        "'${layers[$class_owner]}'"
    fi
  done < <(awk '{
             rest = $0
             while (match(rest, /(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[ \t]*;/)) {
               before = substr(rest, 1, RSTART - 1)
               declaration = substr(rest, RSTART, RLENGTH)
               rest = substr(rest, RSTART + RLENGTH)
               if (before !~ /(^|[{;])[ \t]*$/) continue
               sub(/^(class|struct)[ \t]+/, "", declaration)
               sub(/[ \t]*;$/, "", declaration)
               print FNR ":" declaration
             }
           }' "$file")
done < <(find "$root/src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

# ---- Rule 3, layer by layer ----------------------------------------------------------------------
for layer in "${layers[@]}"; do
  lists=$root/src/$layer/CMakeLists.txt
  [[ -f $lists ]] || continue
  own_rank=$(rank_of "$layer")
  # The file without comments, as one line of words.
  words=$(sed -E 's/#.*$//' "$lists" | tr '\n\t' '  ')
  call=$(grep -o -E 'allsql_layer[[:space:]]*\([^)]*\)' <<<"$words" || true)
  if [[ -z $call ]]; then
    refuse "src/$layer/CMakeLists.txt: no allsql_layer($layer ...)"
    continue
  fi
  if (( $(grep -c . <<<"$call") > 1 )); then
    refuse "src/$layer/CMakeLists.txt: more than one allsql_layer(...)"
  fi
  read -r -a arguments <<<"$(sed -E 's/^allsql_layer[[:space:]]*\(//; s/\)$//' <<<"$call" | head -1)"
  if [[ ${arguments[0]:-} != "$layer" ]]; then
    refuse "src/$layer/CMakeLists.txt: allsql_layer(${arguments[0]:-} ...) in the folder of '$layer'"
  fi
  section=
  for word in "${arguments[@]:1}"; do
    case $word in
      DEPENDS | LIBS) section=$word; continue ;;
    esac
    [[ $section == DEPENDS ]] || continue
    dep_rank=$(rank_of "$word")
    if (( dep_rank < 0 )); then
      refuse "src/$layer/CMakeLists.txt: layer '$layer' depends on '$word', which is not a layer"
    elif (( dep_rank >= own_rank )); then
      refuse "src/$layer/CMakeLists.txt: layer '$layer' depends on the layer '$word', not below it"
    fi
  done
  while read -r library; do
    other=${library#allsql_}
    other_rank=$(rank_of "$other")
    if (( other_rank > own_rank )); then
      refuse "src/$layer/CMakeLists.txt: layer '$layer' names the library $library of a higher layer"
    fi
  done < <(grep -o -E '\ballsql_[a-z]+\b' <<<"$words" | sort -u || true)
done
exit $status
