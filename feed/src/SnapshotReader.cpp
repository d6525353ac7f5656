// Reads a current-values answer in one streaming pass (expat) into a station snapshot.
//
// Which elements count: every element of the five kinds, at any depth and in start-tag order,
// the root included, and the ones that an internal entity's replacement text brings as well.
// Names match by qualified name: a prefixed name never equals a bare one, while an element under
// a default namespace keeps its bare name.

#include "SnapshotReader.h"

#include "SnapshotStorage.h"
#include "TextSafety.h"
#include "omba/feed/ComposeReport.h"
#include "omba/feed/FeedError.h"

// The library is built with DTD support; its header shows those functions only when told.
#define XML_DTD 1
#include <expat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace omba {
namespace {

enum Kind : std::size_t { kPlant, kAnalogInput, kDigitalInput, kDigitalOutput, kCounter, kKindCount };
enum Field : std::size_t { kValue, kUnit, kPartial, kSampled, kFieldCount };

constexpr std::array<std::string_view, kKindCount> kElementNames = {
    "Impianto", "IngressoAnalogico", "IngressoDigitale", "UscitaDigitale", "Contatore"};
constexpr std::array<std::string_view, kFieldCount> kChildNames = {"Valore", "UnitaM", "Parziale", "Campionamento"};

// The children each kind reads, in the order the report reads them.
constexpr std::array<std::array<Field, 3>, kKindCount> kChildrenOf = {{
    {kSampled, kFieldCount, kFieldCount},
    {kValue, kUnit, kFieldCount},
    {kValue, kFieldCount, kFieldCount},
    {kValue, kFieldCount, kFieldCount},
    {kValue, kPartial, kUnit},
}};

// Expat writes a namespaced name as URI, separator, local name and, with triplets, separator and
// prefix. No UTF-8 text holds this byte, so it cannot stand in a URI or a name.
constexpr char kNamespaceSeparator = '\xFF';

// The text is handed to the parser in pieces of this size, so that its own copy stays small.
constexpr std::size_t kChunkSize = 4u << 20;

// Entities may make the report this much larger than the text it comes from, no more.
constexpr std::size_t kEntityAllowance = 1u << 20;

// Elements nest at most this deep, and an attribute value (a label) holds at most this many
// bytes: the parser keeps state for each open element and a copy of each value, so without these
// bounds a small answer could cost many times its size.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxAttributeValue = 10'000'000;

// A namespace name holds at most this many bytes: the parser copies it into the name of every
// element and attribute in its scope, so a long one would cost the square of the answer's size.
constexpr std::size_t kMaxNamespaceName = 512;

// What the expansion of entities may cost the parser beyond the text itself.
constexpr float kMaxAmplification = 10.0f;
constexpr unsigned long long kAmplificationThreshold = 1u << 20;

// The local name of an element that has no prefix; empty for a prefixed one.
std::string_view BareName(const XML_Char* name) {
    std::string_view full(name);
    const std::size_t first = full.find(kNamespaceSeparator);
    if (first == std::string_view::npos) return full;
    const std::string_view rest = full.substr(first + 1);
    if (rest.find(kNamespaceSeparator) != std::string_view::npos) return {};  // URI, local name, prefix
    return rest;
}

// Which of the five kinds a bare name is; the names differ in length, so the length picks the one
// candidate to compare.
std::size_t KindOf(std::string_view name) {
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

bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view TrimXmlSpace(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

FeedError MissingNode(std::size_t kind, std::size_t index, const std::string& what) {
    return FeedError(FeedError::Kind::MissingNode, "nodo mancante: l'elemento \"" + std::string(kElementNames[kind]) +
                                                       "\" n. " + std::to_string(index + 1) + " " + what);
}

[[noreturn]] void RaiseTooLarge(std::size_t budget) {
    throw FeedError(FeedError::Kind::TooLarge,
                    "il documento XML si espande oltre la dimensione consentita: produrrebbe un rapporto di oltre " +
                        std::to_string(budget) + " byte");
}

// One plant or channel whose start tag has been read and whose end tag has not.
struct OpenElement {
    std::size_t depth;
    std::size_t kind;
    std::size_t index;
    std::size_t slot;  // its place in the snapshot's list of its kind
    std::array<bool, kFieldCount> seen{};
};

// The text of one child that is being read, from its start tag to its end tag.
struct OpenField {
    std::size_t depth;
    std::size_t kind;
    std::size_t slot;
    Field field;
    std::string_view single;  // the text while it has come in one piece from the answer itself
    std::string joined;       // the text once it has come in several pieces, or from elsewhere

    // Pieces are never empty, so a field that has been joined holds text.
    bool isJoined() const { return !joined.empty(); }
};

class Reader {
public:
    // `text` is the snapshot's own text, or one that outlives the snapshot.
    void SetCheckpoint(const ReadCheckpoint& checkpoint) { checkpoint_ = checkpoint; }

    Reader(StationSnapshot& snapshot, std::string_view text)
        : snapshot_(snapshot), storage_(snapshot.storage()), text_(text) {
        reportBudget_ = text_.size() + kEntityAllowance;
        channels_[kAnalogInput] = &snapshot_.analogInputs;
        channels_[kDigitalInput] = &snapshot_.digitalInputs;
        channels_[kDigitalOutput] = &snapshot_.digitalOutputs;
        channels_[kCounter] = &snapshot_.counters;
    }

    void Read();

private:
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attributes);
    static void XMLCALL OnEnd(void* self, const XML_Char* name);
    static void XMLCALL OnText(void* self, const XML_Char* text, int length);
    static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int isParameterEntity);
    static void XMLCALL OnNamespace(void* self, const XML_Char* prefix, const XML_Char* uri);
    static int XMLCALL OnNotStandalone(void* self);
    static void XMLCALL OnEntityDeclaration(void* self, const XML_Char* name, int isParameterEntity,
                                            const XML_Char* value, int valueLength, const XML_Char* base,
                                            const XML_Char* systemId, const XML_Char* publicId,
                                            const XML_Char* notationName);
    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char* base,
                                        const XML_Char* systemId, const XML_Char* publicId);

    void Start(const XML_Char* name, const XML_Char** attributes);
    void End();
    void Text(const XML_Char* text, int length);
    void Spend(std::size_t bytes);
    bool CheckAttributes(const XML_Char** attributes);
    bool RefersToAnUnreadEntity();
    std::string_view Settle(std::string_view text, bool verbatim);
    std::string_view& FieldOf(std::size_t kind, std::size_t slot, Field field);
    std::string_view PieceOfText(const XML_Char* text, int length) const;
    std::string_view FirstAttributeAsWritten(std::string_view value) const;
    void Stop(std::exception_ptr failure);

    StationSnapshot& snapshot_;
    StationSnapshot::Storage& storage_;
    const std::string_view text_;
    ReadCheckpoint checkpoint_;
    XML_Parser parser_ = nullptr;

    std::size_t depth_ = 0;
    std::vector<OpenElement> elements_;
    std::vector<OpenField> fields_;
    std::array<std::vector<Channel>*, kKindCount> channels_{};
    std::array<std::size_t, kKindCount> counts_{};
    std::array<std::optional<FeedError>, kKindCount> errors_{};  // the first of each kind, by position
    std::array<std::size_t, kKindCount> errorIndex_{};
    bool havePlant_ = false;
    std::size_t reportBudget_ = 0;
    std::size_t reportSize_ = 0;
    std::size_t attributeWork_ = 0;
    std::string structureProblem_;
    std::string skippedEntity_;
    bool notStandalone_ = false;                  // an external DTD or parameter entity went unread
    std::unordered_set<std::string> declared_;    // the general entities the document declares
    std::exception_ptr failure_;
};

struct ParserDeleter {
    void operator()(XML_Parser parser) const noexcept { XML_ParserFree(parser); }
};

void XMLCALL Reader::OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
    auto* reader = static_cast<Reader*>(self);
    try {
        reader->Start(name, attributes);
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

void XMLCALL Reader::OnEnd(void* self, const XML_Char* /*name*/) {
    auto* reader = static_cast<Reader*>(self);
    try {
        reader->End();
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

void XMLCALL Reader::OnText(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<Reader*>(self);
    try {
        reader->Text(text, length);
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

// A reference to an entity whose text was never read: one that only an external DTD, never
// loaded, could declare. The document cannot be read as written, so it is refused rather than
// read with a gap. This is the second layer of the defence against external entities: whatever a
// document hoped to bring in from outside, it never composes without it.
void XMLCALL Reader::OnSkippedEntity(void* self, const XML_Char* name, int /*isParameterEntity*/) {
    auto* reader = static_cast<Reader*>(self);
    if (reader->skippedEntity_.empty()) reader->skippedEntity_ = name;
    XML_StopParser(reader->parser_, XML_FALSE);
}

// A long namespace name is refused as soon as it is declared, written or defaulted.
void XMLCALL Reader::OnNamespace(void* self, const XML_Char* /*prefix*/, const XML_Char* uri) {
    auto* reader = static_cast<Reader*>(self);
    if (uri != nullptr && std::strlen(uri) > kMaxNamespaceName) {
        reader->Stop(std::make_exception_ptr(FeedError(
            FeedError::Kind::TooLarge, "il documento XML richiede troppo lavoro: un nome di spazio dei nomi supera " +
                                           std::to_string(kMaxNamespaceName) + " byte")));
    }
}

// A document whose DTD is partly unread is still read; but an attribute value then loses, without
// a word from the parser, any entity that the unread part could have declared (see Start).
int XMLCALL Reader::OnNotStandalone(void* self) {
    static_cast<Reader*>(self)->notStandalone_ = true;
    return XML_STATUS_OK;
}

void XMLCALL Reader::OnEntityDeclaration(void* self, const XML_Char* name, int isParameterEntity,
                                         const XML_Char* /*value*/, int /*valueLength*/, const XML_Char* /*base*/,
                                         const XML_Char* /*systemId*/, const XML_Char* /*publicId*/,
                                         const XML_Char* /*notationName*/) {
    auto* reader = static_cast<Reader*>(self);
    try {
        if (isParameterEntity == 0) reader->declared_.insert(name);
    } catch (...) {
        reader->Stop(std::current_exception());
    }
}

// Whether the start tag that is being read refers, in an attribute value, to an entity that the
// document does not declare: one that only its unread DTD could. The tag's text is looked at only
// where it stands in the answer itself.
bool Reader::RefersToAnUnreadEntity() {
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &size);
    const int count = XML_GetCurrentByteCount(parser_);
    if (buffer == nullptr || count <= 0 || offset + count > size) return false;
    const std::string_view tag(buffer + offset, static_cast<std::size_t>(count));
    for (std::size_t at = tag.find('&'); at != std::string_view::npos; at = tag.find('&', at + 1)) {
        if (at + 1 < tag.size() && tag[at + 1] == '#') continue;  // a character reference
        const std::size_t end = tag.find(';', at);
        if (end == std::string_view::npos) break;
        const std::string name(tag.substr(at + 1, end - at - 1));
        if (name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot") continue;
        if (!declared_.contains(name)) {
            skippedEntity_ = name;
            return true;
        }
    }
    return false;
}

// The real defence against external entities. Expat itself never opens a file or a connection:
// an external entity is read only by this handler, and it reads none and fails the document; with
// parameter entities never parsed, no external DTD is read either (see Read).
int XMLCALL Reader::OnExternalEntity(XML_Parser /*parser*/, const XML_Char* /*context*/, const XML_Char* /*base*/,
                                     const XML_Char* /*systemId*/, const XML_Char* /*publicId*/) {
    return XML_STATUS_ERROR;
}

void Reader::Stop(std::exception_ptr failure) {
    if (!failure_) failure_ = std::move(failure);
    XML_StopParser(parser_, XML_FALSE);
}

// Counts bytes that the report would hold; entities cannot make it outgrow the text by much.
void Reader::Spend(std::size_t bytes) {
    reportSize_ += bytes;
    if (reportSize_ > reportBudget_) RaiseTooLarge(reportBudget_);
}

// One look at a start tag's attributes. Attributes that the DTD supplies by default cost the parser
// work on every element without costing the answer a byte: in all, no more of them than the text
// has bytes. No value holds more than kMaxAttributeValue bytes. False when the tag is refused.
bool Reader::CheckAttributes(const XML_Char** attributes) {
    std::size_t all = 0;
    for (; attributes[all] != nullptr; all += 2) {
        if (std::strlen(attributes[all + 1]) > kMaxAttributeValue) {
            structureProblem_ = "un valore di attributo supera " + std::to_string(kMaxAttributeValue) + " byte";
            XML_StopParser(parser_, XML_FALSE);
            return false;
        }
    }
    attributeWork_ += (all - static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_))) / 2;
    if (attributeWork_ > text_.size()) {
        throw FeedError(FeedError::Kind::TooLarge,
                        "il documento XML richiede troppo lavoro: gli attributi che il suo DTD aggiunge agli elementi "
                        "superano la dimensione del documento");
    }
    return true;
}

// Where the parser hands over text that stands as it is in the answer, the view into the answer.
std::string_view Reader::PieceOfText(const XML_Char* text, int length) const {
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser_, &offset, &size);
    if (buffer == nullptr || text < buffer || text + length > buffer + size) return {};
    const XML_Index eventIndex = XML_GetCurrentByteIndex(parser_);
    if (eventIndex < offset) return {};
    const std::size_t at = static_cast<std::size_t>(eventIndex - offset) + static_cast<std::size_t>(text - buffer);
    if (at + static_cast<std::size_t>(length) > text_.size()) return {};
    return text_.substr(at, static_cast<std::size_t>(length));
}

// The first attribute's value where the start tag that is being read writes it byte for byte as
// the parser gives it (no reference, no white space that normalisation changed): a view into the
// answer, which the snapshot keeps anyway, instead of a copy. Empty when it is not so.
std::string_view Reader::FirstAttributeAsWritten(std::string_view value) const {
    const XML_Index index = XML_GetCurrentByteIndex(parser_);
    const int count = XML_GetCurrentByteCount(parser_);  // 0 inside an internal entity
    if (value.empty() || index < 0 || count <= 0 || static_cast<std::size_t>(index) + static_cast<std::size_t>(count) > text_.size()) {
        return {};
    }
    const std::string_view tag = text_.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(count));
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::size_t at = 1;  // past "<"
    while (at < tag.size() && !blank(tag[at])) ++at;  // the element's name
    while (at < tag.size() && blank(tag[at])) ++at;
    while (at < tag.size() && tag[at] != '=' && !blank(tag[at])) ++at;  // the attribute's name
    while (at < tag.size() && (blank(tag[at]) || tag[at] == '=')) ++at;
    if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return {};
    const std::string_view written = tag.substr(at + 1, value.size());
    if (written != value || at + 1 + value.size() >= tag.size() || tag[at + 1 + value.size()] != tag[at]) return {};
    return written;
}

std::string_view& Reader::FieldOf(std::size_t kind, std::size_t slot, Field field) {
    if (kind == kPlant) return snapshot_.sampled;
    Channel& channel = (*channels_[kind])[slot];
    switch (field) {
        case kUnit: return channel.unit;
        case kPartial: return channel.partial;
        default: return channel.value;
    }
}

// A field's final text: views into the answer stay, mended text goes to the arena. Text that the
// parser took verbatim from the answer can hold no C0 control but TAB and LF (XML allows no other,
// and line ends reach us apart), so there only the lead byte of a C1 control needs looking for.
std::string_view Reader::Settle(std::string_view text, bool verbatim) {
    if (verbatim && text.find('\xC2') == std::string_view::npos) return text;
    if (!HasControlCharacters(text)) return text;
    return storage_.Keep(ReplaceControlCharacters(text));
}

void Reader::Start(const XML_Char* name, const XML_Char** attributes) {
    ++depth_;
    if (depth_ > kMaxDepth) {
        structureProblem_ = "gli elementi sono annidati oltre " + std::to_string(kMaxDepth) + " livelli";
        XML_StopParser(parser_, XML_FALSE);
        return;
    }
    if (!CheckAttributes(attributes)) return;
    const std::string_view bare = BareName(name);
    if (bare.empty()) return;

    // A child that the innermost open plant or channel reads: its first one of that name.
    if (!elements_.empty() && elements_.back().depth + 1 == depth_) {
        OpenElement& parent = elements_.back();
        for (const Field field : kChildrenOf[parent.kind]) {
            if (field == kFieldCount || bare != kChildNames[field] || parent.seen[field]) continue;
            parent.seen[field] = true;
            fields_.push_back(OpenField{depth_, parent.kind, parent.slot, field, {}, {}});
        }
    }

    const std::size_t kind = KindOf(bare);
    if (kind == kKindCount) return;

    // The label: the first attribute the start tag writes; one that the DTD supplies by default
    // does not count.
    const bool hasLabel = XML_GetSpecifiedAttributeCount(parser_) > 0;
    std::string_view label;
    if (hasLabel) {
        if (notStandalone_ && RefersToAnUnreadEntity()) {
            XML_StopParser(parser_, XML_FALSE);
            return;
        }
        const std::string_view value(attributes[1]);
        const std::string_view written = FirstAttributeAsWritten(value);
        label = written.empty() ? Settle(storage_.Keep(value), false) : Settle(written, false);
        Spend(label.size());
    }

    if (kind == kPlant) {
        if (havePlant_) return;  // only the first plant heads the report
        havePlant_ = true;
        if (!hasLabel) {
            errors_[kPlant] = MissingNode(kPlant, 0, "non ha attributi da cui leggere l'etichetta");
            return;
        }
        snapshot_.plantLabel = label;
        Spend(sizeof(" - ultimo campionamento: \r\n") - 1);
        elements_.push_back(OpenElement{depth_, kPlant, 0, 0});
        return;
    }

    const std::size_t index = counts_[kind]++;
    if (index >= kMaxElementsPerKind || errors_[kind]) return;  // beyond what the report lists, or after its failure
    if (!hasLabel) {
        errors_[kind] = MissingNode(kind, index, "non ha attributi da cui leggere l'etichetta");
        errorIndex_[kind] = index;
        return;
    }
    channels_[kind]->push_back(Channel{label, {}, {}, {}});
    Spend(kind == kCounter ? sizeof(":  (parziale: ) \r\n") - 1 : kind == kAnalogInput ? sizeof(":  \r\n") - 1
                                                                                        : sizeof(": \r\n") - 1);
    elements_.push_back(OpenElement{depth_, kind, index, channels_[kind]->size() - 1});
}

void Reader::End() {
    if (!fields_.empty() && fields_.back().depth == depth_) {
        OpenField& field = fields_.back();
        std::string_view text;
        const bool joined = field.isJoined();  // asked before the joined text moves to the arena
        if (joined) {
            const std::string_view trimmed = TrimXmlSpace(field.joined);
            text = trimmed.size() == field.joined.size() ? storage_.Keep(std::move(field.joined)) : storage_.Keep(trimmed);
        } else {
            text = TrimXmlSpace(field.single);
        }
        FieldOf(field.kind, field.slot, field.field) = Settle(text, !joined);
        fields_.pop_back();
    }
    if (!elements_.empty() && elements_.back().depth == depth_) {
        const OpenElement element = elements_.back();
        elements_.pop_back();
        for (const Field field : kChildrenOf[element.kind]) {
            if (field == kFieldCount || element.seen[field]) continue;
            FeedError error =
                MissingNode(element.kind, element.index, "non ha l'elemento figlio \"" + std::string(kChildNames[field]) + "\"");
            std::optional<FeedError>& first = errors_[element.kind];
            // Nested channels end before their parents: the failure kept is the earliest by position.
            if (!first || element.index < errorIndex_[element.kind]) {
                first = std::move(error);
                errorIndex_[element.kind] = element.index;
            }
            break;
        }
    }
    --depth_;
}

void Reader::Text(const XML_Char* text, int length) {
    if (fields_.empty() || length <= 0) return;
    const std::string_view piece(text, static_cast<std::size_t>(length));
    // Text inside nested children belongs to each of them: every open field takes it.
    Spend(piece.size() * fields_.size());
    const std::string_view inAnswer = PieceOfText(text, length);
    for (OpenField& field : fields_) {
        if (!field.isJoined() && !inAnswer.empty()) {
            // A first piece, or one that carries on where the last ended: still one view.
            if (field.single.empty()) {
                field.single = inAnswer;
                continue;
            }
            if (field.single.data() + field.single.size() == inAnswer.data()) {
                field.single = std::string_view(field.single.data(), field.single.size() + inAnswer.size());
                continue;
            }
        }
        if (!field.isJoined()) field.joined.assign(field.single);
        field.joined.append(piece);
    }
}

std::string DescribeParseFailure(XML_Parser parser, const std::string& skippedEntity,
                                 const std::string& structureProblem) {
    const XML_Error code = XML_GetErrorCode(parser);
    std::string reason;
    if (!structureProblem.empty()) {
        reason = structureProblem;
    } else if (!skippedEntity.empty()) {
        reason = "l'entità \"" + skippedEntity + "\" non è dichiarata nel documento";
    } else if (code == XML_ERROR_EXTERNAL_ENTITY_HANDLING) {
        reason = "il documento usa un'entità esterna, che non viene letta";
    } else {
        const XML_LChar* message = XML_ErrorString(code);
        reason = message != nullptr ? message : "errore sconosciuto";
    }
    return "documento XML non ben formato alla riga " + std::to_string(XML_GetCurrentLineNumber(parser)) + ": " + reason;
}

void Reader::Read() {
    // One parser per read, set up here and freed with it. Expat keeps no process-wide settings
    // (its hash salt too is drawn per parser), so reads on several threads at once share nothing.
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser) throw std::bad_alloc();
    parser_ = parser.get();
    XML_SetReturnNSTriplet(parser_, XML_TRUE);
    XML_SetUserData(parser_, this);
    XML_SetElementHandler(parser_, OnStart, OnEnd);
    XML_SetCharacterDataHandler(parser_, OnText);
    XML_SetSkippedEntityHandler(parser_, OnSkippedEntity);
    XML_SetExternalEntityRefHandler(parser_, OnExternalEntity);
    XML_SetStartNamespaceDeclHandler(parser_, OnNamespace);
    XML_SetNotStandaloneHandler(parser_, OnNotStandalone);
    XML_SetEntityDeclHandler(parser_, OnEntityDeclaration);
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser_, kMaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser_, kAmplificationThreshold);
    // No default handler: setting one would turn the expansion of internal entities off.

    std::string problem;
    // The parser would take a NUL byte or a UTF-16 byte-order mark among the first bytes for a
    // sign of UTF-16 or UTF-32, whatever encoding it is given. Neither can start UTF-8 XML.
    const std::string_view head = text_.substr(0, 4);
    if (head.find('\0') != std::string_view::npos || head.starts_with("\xFE") || head.starts_with("\xFF")) {
        problem = "documento XML non ben formato alla riga 1: il testo non è UTF-8 (contiene un carattere nullo o un "
                  "segno d'ordine dei byte UTF-16)";
    }
    std::size_t at = 0;
    bool done = false;
    while (!done && problem.empty()) {
        const std::size_t piece = std::min(kChunkSize, text_.size() - at);
        const bool final = at + piece == text_.size();
        if (XML_Parse(parser_, text_.data() + at, static_cast<int>(piece), final ? XML_TRUE : XML_FALSE) !=
            XML_STATUS_OK) {
            if (failure_) std::rethrow_exception(failure_);
            if (XML_GetErrorCode(parser_) == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) RaiseTooLarge(reportBudget_);
            problem = DescribeParseFailure(parser_, skippedEntity_, structureProblem_);
            break;
        }
        at += piece;
        done = final;
        if (!done && checkpoint_) checkpoint_();
    }
    if (failure_) std::rethrow_exception(failure_);

    // Failures count in the order the report reads: the header, then each section in turn.
    if (!problem.empty() || !havePlant_) {
        std::string description = "nodo mancante: il documento non contiene alcun elemento \"Impianto\"";
        if (!problem.empty()) description += " (" + problem + ")";
        throw FeedError(FeedError::Kind::MissingNode, description);
    }
    if (errors_[kPlant]) throw *errors_[kPlant];
    for (std::size_t kind = kAnalogInput; kind < kKindCount; ++kind) {
        if (counts_[kind] > kMaxElementsPerKind) {
            throw FeedError(FeedError::Kind::Overflow, "overflow: il documento contiene " + std::to_string(counts_[kind]) +
                                                           " elementi \"" + std::string(kElementNames[kind]) +
                                                           "\", il massimo è 32767");
        }
        if (errors_[kind]) throw *errors_[kind];
    }
}

}  // namespace

StationSnapshot ReadSnapshotText(std::string text, const ReadCheckpoint& checkpoint) {
    StationSnapshot snapshot;
    snapshot.storage().text = std::move(text);
    Reader reader(snapshot, snapshot.storage().text);
    reader.SetCheckpoint(checkpoint);
    reader.Read();
    return snapshot;
}

StationSnapshot ReadSnapshotOfBorrowedText(std::string_view text) {
    StationSnapshot snapshot;
    Reader(snapshot, text).Read();
    return snapshot;
}

}  // namespace omba
