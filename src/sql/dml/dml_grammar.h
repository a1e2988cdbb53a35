// The grammars of INSERT, UPDATE and DELETE, from the token after their leading keyword to the
// end of the statement, into the query's Select parts (the target first among the source tables)
// and Dml parts:
//
//   INSERT INTO table [[AS] alias] [EXCLUSIVE] [( column {, column} )]
//          VALUES ( value {, value} ) | [(] SELECT ... [)]    [commit clause]
//   UPDATE table [[AS] alias] [EXCLUSIVE] SET column = value {, column = value}
//          [FROM source list naming the UPDATE table first] [WHERE condition]
//          [commit clause] [NOJOINOPTIMIZE] [JOINOPTIMIZECOSTS]
//   DELETE FROM source list [WHERE condition] [commit clause] [NOJOINOPTIMIZE]
//          [JOINOPTIMIZECOSTS]
//   commit clause: COMMIT INTERVAL n [FLUSH] | COMMIT FLUSH
//
// Every error is the parser's 11949 at the offending token.
#pragma once

namespace veltra {

class TDataQuery;

void ParseInsert(TDataQuery& query);
void ParseUpdate(TDataQuery& query);
void ParseDelete(TDataQuery& query);

}  // namespace veltra
