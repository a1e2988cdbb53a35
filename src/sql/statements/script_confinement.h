// Confinement of a script that comes from outside the application (the plug-in's downloaded
// script): before any statement of such a script runs, every statement is checked, and the first
// one refused ends the run with its error, so a refused script changes nothing at all.
//
// A confined script reads and changes the rows of its own database's tables and runs
// transactions, nothing else:
//  - the kinds allowed are SELECT without INTO (SELECT ... INTO makes or replaces a table),
//    INSERT, UPDATE, DELETE, START TRANSACTION, COMMIT and ROLLBACK; every other kind is refused,
//    and so is a statement whose leading words name no kind;
//  - no name may reach out of the database's directory: a '\' anywhere in a statement (it joins
//    a database's name to a table's), and a bracketed or quoted name holding '/', '\' or "..".
//    Every name is held to the rule, not only the table names: a column or an alias with such a
//    name is refused too, since an odd but harmless script refused costs less than a path let
//    through.
// The check reads tokens only (the statement recognition and the expression scanner): nothing is
// prepared, no table is opened. It cuts the script once more, which is linear in its length.
//
// Threads: one at a time (the database's session's).
#pragma once

#include <string_view>

namespace veltra {

class TDataDirectory;

// The message of a refused kind follows "<KIND>" (StatementKindText: "DROP TABLE", ...).
inline constexpr std::string_view kKindNotConfined =
    " statements are not allowed in a confined script";
// SELECT ... INTO anywhere in a statement.
inline constexpr std::string_view kSelectIntoNotConfined =
    "SELECT INTO statements are not allowed in a confined script";
// A name that holds a path or another database's name; the name as written follows in
// parentheses.
inline constexpr std::string_view kPathNotConfined =
    "Names with a path or a database are not allowed in a confined script";

// Cuts `script` (script_cutter.h) and checks each statement in order. Raises 11949 for the first
// one refused, with the database's name, at the line and column in the whole script of the
// statement's first keyword (a refused kind), of the word INTO, or of the name (with a '\': of
// the name before it):
//   "<KIND> statements are not allowed in a confined script"
//   "SELECT INTO statements are not allowed in a confined script"
//   "Names with a path or a database are not allowed in a confined script (<name as written>)"
// and, for a statement whose leading words name no kind, the recognition's expected-text error.
// A script without statements passes.
void CheckConfinedScript(TDataDirectory& database, std::string_view script);

}  // namespace veltra
