commit work ; -- the end
