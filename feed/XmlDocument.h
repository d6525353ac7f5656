#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace omba {

struct XmlDocumentDeleter {
    void operator()(xmlDoc* document) const noexcept { xmlFreeDoc(document); }
};
using XmlDocumentPtr = std::unique_ptr<xmlDoc, XmlDocumentDeleter>;

// The outcome of parsing a feed answer. `document` is null unless libxml2 judged the text both
// well-formed and namespace-well-formed; a partial tree is never kept. For a rejected text,
// `problem` tells what the parser objected to and where.
struct ParsedXml {
    XmlDocumentPtr document;
    std::string problem;
};

// Parses UTF-8 text as XML. The encoding named in an XML declaration is ignored (the text is
// already decoded), nothing is ever loaded from outside the text (no network, no external
// entities, no external DTD), entities are not substituted, and libxml2's default limits hold.
ParsedXml ParseXmlText(std::string_view utf8);

}  // namespace omba
