commit   work
