#pragma once

#include <map>
#include <ostream>
#include <string>
#include <string_view>

namespace omba {

// Whether a settings text's lines end in CR alone: it holds a CR and no LF.
bool LinesEndInCrAlone(std::string_view text);

// The Key=value lines of the [General] section of a settings text, and of the lines before any
// section header; the last line of a key counts. A line is cut at LF and loses a final CR. A line
// whose first non-blank character is '#' or ';' is a comment; "[Name]" starts a section. Key and
// value are the texts before and after the first '=', without the blanks (spaces and TABs)
// around them; nothing else in a value is interpreted. A leading UTF-8 byte order mark is
// skipped. A text that holds a CR and no LF has lines that end in CR alone: it is ignored whole,
// with a warning naming `path`. A line that is not valid UTF-8 (or holds a NUL byte), or that is none of these, is
// ignored with a warning naming `path` and the line number, never the line's text.
std::map<std::string, std::string> ReadGeneralSection(std::string_view text, const std::string& path,
                                                      std::ostream& diagnostics);

}  // namespace omba
