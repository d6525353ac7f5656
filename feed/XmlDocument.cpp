#include "feed/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace omba {
namespace {

// Every attempt to load an external entity or DTD ends here and gets nothing.
xmlParserInputPtr RefuseExternalEntity(const char* /*url*/, const char* /*id*/, xmlParserCtxtPtr /*ctxt*/) {
    return nullptr;
}

void PrepareLibxml2() {
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xmlSetExternalEntityLoader(RefuseExternalEntity);
    });
}

struct ParserContextDeleter {
    void operator()(xmlParserCtxt* context) const noexcept { xmlFreeParserCtxt(context); }
};

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_IGNORE_ENC | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES | XML_PARSE_COMPACT;

std::string DescribeProblem(const xmlError* error) {
    if (error == nullptr || error->message == nullptr) return "documento XML non ben formato";
    std::string message = error->message;
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    return "documento XML non ben formato alla riga " + std::to_string(error->line) + ": " + message;
}

}  // namespace

ParsedXml ParseXmlText(std::string_view utf8) {
    PrepareLibxml2();
    ParsedXml result;
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        result.problem = "documento XML troppo grande";
        return result;
    }
    std::unique_ptr<xmlParserCtxt, ParserContextDeleter> context(xmlNewParserCtxt());
    if (!context) {
        result.problem = "memoria insufficiente per analizzare il documento XML";
        return result;
    }
    XmlDocumentPtr document(xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()),
                                              nullptr, nullptr, kParseOptions));
    if (document && context->wellFormed && context->nsWellFormed) {
        result.document = std::move(document);
    } else {
        result.problem = DescribeProblem(xmlCtxtGetLastError(context.get()));
    }
    return result;
}

}  // namespace omba
