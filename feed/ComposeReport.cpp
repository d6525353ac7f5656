#include "feed/ComposeReport.h"

#include "feed/FeedError.h"
#include "feed/XmlDocument.h"

#include <array>
#include <cstring>
#include <vector>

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
std::size_t KindOf(const xmlNode* node) {
    if (node->ns != nullptr && node->ns->prefix != nullptr) return kKindCount;
    const std::string_view name = NameOf(node);
    std::size_t candidate = kKindCount;
    switch (name.size()) {
        case 8: candidate = kPlant; break;
        case 17: candidate = kAnalogInput; break;
        case 16: candidate = kDigitalInput; break;
        case 14: candidate = kDigitalOutput; break;
        case 9: candidate = kCounter; break;
        default: return kKindCount;
    }
    return name == kElementNames[candidate] ? candidate : kKindCount;
}

// All elements of the five kinds, in document order, gathered in one walk of the tree. Only the
// first plant is needed.
struct Collected {
    std::array<std::vector<const xmlNode*>, kKindCount> elements;
};

Collected CollectElements(const xmlDoc* document) {
    Collected collected;
    const xmlNode* node = document->children;
    while (node != nullptr) {
        if (node->type == XML_ELEMENT_NODE) {
            const std::size_t kind = KindOf(node);
            if (kind != kKindCount && !(kind == kPlant && !collected.elements[kPlant].empty())) {
                collected.elements[kind].push_back(node);
            }
            if (node->children != nullptr) {
                node = node->children;
                continue;
            }
        }
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == nullptr || node->type == XML_DOCUMENT_NODE) return collected;
        }
        if (node != nullptr) node = node->next;
    }
    return collected;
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

class ReportWriter {
public:
    std::string& text() { return report_; }

    void Append(std::string_view piece) { report_.append(piece); }

    // The element's label: the value of its first attribute in start-tag order.
    void AppendLabel(const xmlNode* element, std::size_t kind, std::size_t index) {
        const xmlAttr* first = element->properties;
        if (first == nullptr) {
            throw MissingNode(kind, index, "non ha attributi da cui leggere l'etichetta");
        }
        AppendTextContent(report_, first->children);
    }

    // The text of the element's first direct child of the given name.
    void AppendChild(const xmlNode* element, std::string_view childName, std::size_t kind, std::size_t index) {
        for (const xmlNode* child = element->children; child != nullptr; child = child->next) {
            if (IsElementNamed(child, childName)) {
                AppendTextContent(report_, child->children);
                return;
            }
        }
        throw MissingNode(kind, index, "non ha l'elemento figlio \"" + std::string(childName) + "\"");
    }

    static FeedError MissingNode(std::size_t kind, std::size_t index, const std::string& what) {
        return FeedError(FeedError::Kind::MissingNode, "nodo mancante: l'elemento \"" +
                                                           std::string(kElementNames[kind]) + "\" n. " +
                                                           std::to_string(index + 1) + " " + what);
    }

private:
    std::string report_;
};

void CheckCount(const std::vector<const xmlNode*>& elements, std::size_t kind) {
    if (elements.size() > kMaxElementsPerKind) {
        throw FeedError(FeedError::Kind::Overflow,
                        "overflow: il documento contiene " + std::to_string(elements.size()) +
                            " elementi \"" + std::string(kElementNames[kind]) + "\", il massimo è 32767");
    }
}

}  // namespace

std::string ComposeReport(std::string_view responseText) {
    const ParsedXml parsed = ParseXmlText(responseText);
    Collected collected;
    if (parsed.document) collected = CollectElements(parsed.document.get());

    ReportWriter writer;
    const auto& plants = collected.elements[kPlant];
    if (plants.empty()) {
        std::string description = "nodo mancante: il documento non contiene alcun elemento \"Impianto\"";
        if (!parsed.document) description += " (" + parsed.problem + ")";
        throw FeedError(FeedError::Kind::MissingNode, description);
    }
    writer.AppendLabel(plants.front(), kPlant, 0);
    writer.Append(" - ultimo campionamento: ");
    writer.AppendChild(plants.front(), "Campionamento", kPlant, 0);
    writer.Append(kLineEnd);

    writer.Append("\r\nINGRESSI ANALOGICI: \r\n");
    const auto& analog = collected.elements[kAnalogInput];
    CheckCount(analog, kAnalogInput);
    for (std::size_t i = 0; i < analog.size(); ++i) {
        writer.AppendLabel(analog[i], kAnalogInput, i);
        writer.Append(": ");
        writer.AppendChild(analog[i], "Valore", kAnalogInput, i);
        writer.Append(" ");
        writer.AppendChild(analog[i], "UnitaM", kAnalogInput, i);
        writer.Append(kLineEnd);
    }

    const std::pair<std::size_t, std::string_view> onOffSections[] = {
        {kDigitalInput, "\r\nINGRESSI DIGITALI:\r\n"}, {kDigitalOutput, "\r\nUSCITE DIGITALI:\r\n"}};
    for (const auto& [kind, heading] : onOffSections) {
        writer.Append(heading);
        const auto& elements = collected.elements[kind];
        CheckCount(elements, kind);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            writer.AppendLabel(elements[i], kind, i);
            writer.Append(": ");
            writer.AppendChild(elements[i], "Valore", kind, i);
            writer.Append(kLineEnd);
        }
    }

    writer.Append("\r\nCONTATORI:\r\n");
    const auto& counters = collected.elements[kCounter];
    CheckCount(counters, kCounter);
    for (std::size_t i = 0; i < counters.size(); ++i) {
        writer.AppendLabel(counters[i], kCounter, i);
        writer.Append(": ");
        writer.AppendChild(counters[i], "Valore", kCounter, i);
        writer.Append(" (parziale: ");
        writer.AppendChild(counters[i], "Parziale", kCounter, i);
        writer.Append(") ");
        writer.AppendChild(counters[i], "UnitaM", kCounter, i);
        writer.Append(kLineEnd);
    }
    return std::move(writer.text());
}

}  // namespace omba
