#include "feed/ComposeReport.h"

#include "feed/FeedError.h"
#include "feed/XmlDocument.h"

#include <array>
#include <optional>
#include <utility>

namespace omba {
namespace {

enum Kind : std::size_t { kPlant, kAnalogInput, kDigitalInput, kDigitalOutput, kCounter, kKindCount };

constexpr std::array<std::string_view, kKindCount> kElementNames = {
    "Impianto", "IngressoAnalogico", "IngressoDigitale", "UscitaDigitale", "Contatore"};

constexpr std::string_view kLineEnd = "\r\n";

std::string_view NameOf(const xmlNode* node) {
    return reinterpret_cast<const char*>(node->name);
}

// Elements match by qualified name: a prefixed name never equals a bare one, while an element
// under a default namespace keeps its bare name.
bool IsElementNamed(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && (node->ns == nullptr || node->ns->prefix == nullptr) &&
           NameOf(node) == name;
}

// Which of the five element kinds an element is; the names differ in length, so the length picks
// the one candidate to compare.
std::size_t KindOf(const xmlNode* element) {
    std::size_t candidate = kKindCount;
    switch (NameOf(element).size()) {
        case 8: candidate = kPlant; break;
        case 17: candidate = kAnalogInput; break;
        case 16: candidate = kDigitalInput; break;
        case 14: candidate = kDigitalOutput; break;
        case 9: candidate = kCounter; break;
        default: return kKindCount;
    }
    return IsElementNamed(element, kElementNames[candidate]) ? candidate : kKindCount;
}

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimXmlSpace(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Appends the character data of a list of sibling nodes and their descendants: text, CDATA and
// the content of entity references, but not comments or processing instructions.
void AppendCharacterData(std::string& out, const xmlNode* node) {
    for (; node != nullptr; node = node->next) {
        switch (node->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (node->content != nullptr) out.append(reinterpret_cast<const char*>(node->content));
                break;
            case XML_ELEMENT_NODE:
                AppendCharacterData(out, node->children);
                break;
            case XML_ENTITY_REF_NODE:
                // The reference's child is the entity declaration; its children are the content.
                if (node->children != nullptr && node->children->type == XML_ENTITY_DECL) {
                    AppendCharacterData(out, node->children->children);
                }
                break;
            default:
                break;
        }
    }
}

// Appends the text content of a node's children, with the XML white space around it trimmed.
// A single text child, the usual case, is copied straight from the tree.
void AppendTextContent(std::string& out, const xmlNode* firstChild) {
    if (firstChild != nullptr && firstChild->next == nullptr &&
        (firstChild->type == XML_TEXT_NODE || firstChild->type == XML_CDATA_SECTION_NODE)) {
        if (firstChild->content != nullptr) {
            out.append(TrimXmlSpace(reinterpret_cast<const char*>(firstChild->content)));
        }
        return;
    }
    const std::size_t start = out.size();
    AppendCharacterData(out, firstChild);
    std::size_t end = out.size();
    while (end > start && IsXmlSpace(out[end - 1])) --end;
    out.resize(end);
    std::size_t first = start;
    while (first < end && IsXmlSpace(out[first])) ++first;
    out.erase(start, first - start);
}

FeedError MissingNode(std::size_t kind, std::size_t index, const std::string& what) {
    return FeedError(FeedError::Kind::MissingNode, "nodo mancante: l'elemento \"" + std::string(kElementNames[kind]) +
                                                       "\" n. " + std::to_string(index + 1) + " " + what);
}

// The label of an element: the value of its first attribute in start-tag order.
void AppendLabel(std::string& out, const xmlNode* element, std::size_t kind, std::size_t index) {
    const xmlAttr* first = element->properties;
    if (first == nullptr) throw MissingNode(kind, index, "non ha attributi da cui leggere l'etichetta");
    AppendTextContent(out, first->children);
}

// The text of the element's first direct child of the given name.
void AppendChild(std::string& out, const xmlNode* element, std::string_view childName, std::size_t kind,
                 std::size_t index) {
    for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
        if (IsElementNamed(child, childName)) {
            AppendTextContent(out, child->children);
            return;
        }
    }
    throw MissingNode(kind, index, "non ha l'elemento figlio \"" + std::string(childName) + "\"");
}

// Appends one channel's line to its section.
void AppendChannelLine(std::string& out, const xmlNode* element, std::size_t kind, std::size_t index) {
    AppendLabel(out, element, kind, index);
    out += ": ";
    AppendChild(out, element, "Valore", kind, index);
    if (kind == kAnalogInput) {
        out += ' ';
        AppendChild(out, element, "UnitaM", kind, index);
    } else if (kind == kCounter) {
        out += " (parziale: ";
        AppendChild(out, element, "Parziale", kind, index);
        out += ") ";
        AppendChild(out, element, "UnitaM", kind, index);
    }
    out += kLineEnd;
}

// What one walk of the document gathers: the header line and each section's lines, with the first
// failure of each part. The report is only put together when no part failed.
struct Parts {
    std::string header;
    bool havePlant = false;
    std::optional<FeedError> headerError;

    struct Section {
        std::string lines;
        std::size_t count = 0;
        std::optional<FeedError> error;
    };
    std::array<Section, kKindCount> sections;  // indexed by kind; the plant's entry stays unused
};

void TakeElement(Parts& parts, const xmlNode* element, std::size_t kind) {
    if (kind == kPlant) {
        if (parts.havePlant) return;  // only the first plant heads the report
        parts.havePlant = true;
        try {
            AppendLabel(parts.header, element, kPlant, 0);
            parts.header += " - ultimo campionamento: ";
            AppendChild(parts.header, element, "Campionamento", kPlant, 0);
            parts.header += kLineEnd;
        } catch (const FeedError& error) {
            parts.headerError = error;
        }
        return;
    }
    Parts::Section& section = parts.sections[kind];
    const std::size_t index = section.count++;
    if (section.error || index >= kMaxElementsPerKind) return;
    try {
        AppendChannelLine(section.lines, element, kind, index);
    } catch (const FeedError& error) {
        section.error = error;
    }
}

// Visits every element of the document in document order, the root included.
Parts WalkDocument(const xmlDoc* document) {
    Parts parts;
    const xmlNode* node = document->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            if (const std::size_t kind = KindOf(node); kind != kKindCount) TakeElement(parts, node, kind);
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node->next == nullptr) {
            node = node->parent;
            if (node == nullptr || node->type == XML_DOCUMENT_NODE) return parts;
        }
        node = node->next;
    }
    return parts;
}

}  // namespace

std::string ComposeReport(std::string_view responseText) {
    const ParsedXml parsed = ParseXmlText(responseText);
    Parts parts;
    if (parsed.document) parts = WalkDocument(parsed.document.get());

    // Failures count in the order the report reads: the header, then each section in turn.
    if (!parts.havePlant) {
        std::string description = "nodo mancante: il documento non contiene alcun elemento \"Impianto\"";
        if (!parsed.document) description += " (" + parsed.problem + ")";
        throw FeedError(FeedError::Kind::MissingNode, description);
    }
    if (parts.headerError) throw *parts.headerError;

    constexpr std::array<std::pair<std::size_t, std::string_view>, 4> kSections = {{
        {kAnalogInput, "\r\nINGRESSI ANALOGICI: \r\n"},
        {kDigitalInput, "\r\nINGRESSI DIGITALI:\r\n"},
        {kDigitalOutput, "\r\nUSCITE DIGITALI:\r\n"},
        {kCounter, "\r\nCONTATORI:\r\n"},
    }};
    std::size_t size = parts.header.size();
    for (const auto& [kind, heading] : kSections) {
        const Parts::Section& section = parts.sections[kind];
        if (section.count > kMaxElementsPerKind) {
            throw FeedError(FeedError::Kind::Overflow,
                            "overflow: il documento contiene " + std::to_string(section.count) + " elementi \"" +
                                std::string(kElementNames[kind]) + "\", il massimo è 32767");
        }
        if (section.error) throw *section.error;
        size += heading.size() + section.lines.size();
    }

    std::string report;
    report.reserve(size);
    report += parts.header;
    for (const auto& [kind, heading] : kSections) {
        report += heading;
        report += parts.sections[kind].lines;
        parts.sections[kind].lines = std::string();  // give the memory back as soon as it is copied
    }
    return report;
}

}  // namespace omba
