// The check that a value list is a plain list of SQL literals before it is sent.
#pragma once

namespace tabload::delimited {

// Whether the `length` characters at `list` are a plain list of SQL literals: values
// split at the commas outside quoted literals, each of them, blanks at both ends
// removed, one of
//   - null, in any mix of upper and lower case;
//   - a quoted literal: a single quote, characters in which every single quote stands
//     doubled, and a closing single quote;
//   - a number: an optional sign, digits with at most one point among them and at least
//     one digit, optionally followed directly by "*(-1)".
// False for an empty list, a literal left open and a list that holds a NUL byte.
bool isPlainValueList(const char* list, int length);

}  // namespace tabload::delimited
