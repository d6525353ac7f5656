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

// libxml2 guesses an encoding from the first bytes when it is given none. Only a few starts lead
// it away from UTF-8; none of them can begin well-formed UTF-8 XML, so for them UTF-8 is named
// and the parser reports the fault. Naming it always would cost a copy of the whole text.
const char* EncodingToName(std::string_view text) {
    const std::string_view head = text.substr(0, 4);
    const bool misleading = head.find('\0') != std::string_view::npos || head.starts_with("\xFE") ||
                            head.starts_with("\xFF") || head == "\x4C\x6F\xA7\x94";
    return misleading ? "UTF-8" : nullptr;
}

// libxml2 reports some faults (of encoding, say) through its generic handler, which prints them:
// while a text is parsed they are dropped, the parser's own record of the error is what counts.
void IgnoreGenericError(void* /*context*/, const char* /*message*/, ...) {}

class QuietGenericErrors {
public:
    QuietGenericErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, IgnoreGenericError);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, handler_); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    xmlGenericErrorFunc handler_;
    void* context_;
};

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
    const QuietGenericErrors quiet;
    XmlDocumentPtr document(xmlCtxtReadMemory(context.get(), utf8.data(), static_cast<int>(utf8.size()),
                                              nullptr, EncodingToName(utf8), kParseOptions));
    if (document && context->wellFormed && context->nsWellFormed) {
        result.document = std::move(document);
    } else {
        result.problem = DescribeProblem(xmlCtxtGetLastError(context.get()));
    }
    return result;
}

}  // namespace omba
