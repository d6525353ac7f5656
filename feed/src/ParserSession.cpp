#include "ParserSession.h"

#include "AnswerBounds.h"
#include "ReadFailure.h"

// The library is built with DTD support; its header shows those functions only when told.
#define XML_DTD 1
#include <expat.h>

#include <cstring>
#include <new>
#include <utility>

namespace omba {
namespace {

// Expat writes a namespaced name as URI, separator, local name and, with triplets, separator and
// prefix. No UTF-8 text holds this byte, so it cannot stand in a URI or a name.
constexpr char kNamespaceSeparator = '\xFF';

// The real defence against external entities. Expat itself never opens a file or a connection:
// an external entity is read only by this handler, and it reads none and fails the document; with
// parameter entities never parsed, no external DTD is read either. It touches no state, so it
// needs no guard.
int XMLCALL RefuseExternalEntity(XML_Parser /*parser*/, const XML_Char* /*context*/, const XML_Char* /*base*/,
                                 const XML_Char* /*systemId*/, const XML_Char* /*publicId*/) {
    return XML_STATUS_ERROR;
}

// Calls `each` with the name of every entity reference in `text` (`&name;`), but for character
// references and the five entities that XML itself declares.
template <typename Each>
void ForEachEntityReference(std::string_view text, Each&& each) {
    for (std::size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] == '#') continue;  // a character reference
        const std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) break;
        const std::string_view name = text.substr(at + 1, end - at - 1);
        if (name == "amp" || name == "lt" || name == "gt" || name == "apos" || name == "quot") continue;
        each(name);
    }
}

}  // namespace

// The one wrapper of every handler: once the reading has failed nothing more is handled, and
// whatever a handler throws becomes the reading's failure and stops the parser, since no
// exception may cross expat's C frames.
template <typename Result, typename... Args, Result (ParserSession::*Member)(Args...)>
struct ParserSession::Guarded<Member> {
    static Result XMLCALL Call(void* self, Args... args) {
        auto& session = *static_cast<ParserSession*>(self);
        if (session.failure_.stopped()) return Result();
        try {
            return (session.*Member)(args...);
        } catch (...) {
            session.Stop(std::current_exception());
            return Result();
        }
    }
};

void ParserSession::ParserDeleter::operator()(XML_ParserStruct* parser) const noexcept {
    XML_ParserFree(parser);
}

ParserSession::ParserSession(DocumentEvents& events, AnswerBounds& bounds, ReadFailure& failure)
    : events_(events), bounds_(bounds), failure_(failure) {
    // One parser per reading, set up here and freed with it. Expat keeps no process-wide settings
    // (its hash salt too is drawn per parser), so readings on several threads share nothing.
    parser_.reset(XML_ParserCreateNS("UTF-8", kNamespaceSeparator));
    if (!parser_) throw std::bad_alloc();
    XML_Parser parser = parser_.get();
    XML_SetReturnNSTriplet(parser, XML_TRUE);
    XML_SetUserData(parser, this);
    XML_SetElementHandler(parser, Guarded<&ParserSession::OnStart>::Call, Guarded<&ParserSession::OnEnd>::Call);
    XML_SetCharacterDataHandler(parser, Guarded<&ParserSession::OnText>::Call);
    XML_SetSkippedEntityHandler(parser, Guarded<&ParserSession::OnSkippedEntity>::Call);
    XML_SetExternalEntityRefHandler(parser, RefuseExternalEntity);
    XML_SetStartNamespaceDeclHandler(parser, Guarded<&ParserSession::OnNamespace>::Call);
    XML_SetNotStandaloneHandler(parser, Guarded<&ParserSession::OnNotStandalone>::Call);
    XML_SetEntityDeclHandler(parser, Guarded<&ParserSession::OnEntityDeclaration>::Call);
    XML_SetEndDoctypeDeclHandler(parser, Guarded<&ParserSession::OnEndDoctype>::Call);
    XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetBillionLaughsAttackProtectionMaximumAmplification(parser, AnswerBounds::kMaxAmplification);
    XML_SetBillionLaughsAttackProtectionActivationThreshold(parser, AnswerBounds::kAmplificationThreshold);
    // No default handler: setting one would turn the expansion of internal entities off.
}

ParserSession::~ParserSession() = default;

bool ParserSession::Feed(std::string_view piece, bool last) {
    if (failure_.stopped()) return false;
    CheckHead(piece);
    if (failure_.stopped()) return false;
    fed_ += piece.size();
    if (XML_Parse(parser_.get(), piece.data(), static_cast<int>(piece.size()), last ? XML_TRUE : XML_FALSE) ==
        XML_STATUS_OK) {
        return true;
    }
    if (!failure_.stopped()) NoteParserError();
    return false;
}

std::size_t ParserSession::pending() const {
    const XML_Index parsed = XML_GetCurrentByteIndex(parser_.get());
    if (parsed < 0 || static_cast<std::size_t>(parsed) > fed_) return 0;
    return fed_ - static_cast<std::size_t>(parsed);
}

char* ParserSession::Buffer(std::size_t size) {
    void* buffer = XML_GetBuffer(parser_.get(), static_cast<int>(size));
    if (buffer == nullptr) throw std::bad_alloc();
    buffer_ = static_cast<char*>(buffer);
    return buffer_;
}

bool ParserSession::FeedBuffer(std::size_t used, bool last) {
    if (failure_.stopped()) return false;
    CheckHead(std::string_view(buffer_, used));
    if (failure_.stopped()) return false;
    fed_ += used;
    if (XML_ParseBuffer(parser_.get(), static_cast<int>(used), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) return true;
    if (!failure_.stopped()) NoteParserError();
    return false;
}

// The parser would take a NUL byte or a UTF-16 byte-order mark among the first bytes for a sign of
// UTF-16 or UTF-32, whatever encoding it is given. Neither can start UTF-8 XML.
void ParserSession::CheckHead(std::string_view piece) {
    for (std::size_t at = 0; fed_ + at < 4 && at < piece.size(); ++at) {
        const char c = piece[at];
        if (c == '\0' || (fed_ + at == 0 && (c == '\xFE' || c == '\xFF'))) {
            failure_.Note(FailurePlace{}, std::make_exception_ptr(UnreadableDocument{
                "il testo non è UTF-8 (contiene un carattere nullo o un segno d'ordine dei byte UTF-16)"}));
            return;
        }
    }
}

void ParserSession::NoteParserError() {
    const XML_Error code = XML_GetErrorCode(parser_.get());
    std::exception_ptr failure;
    if (code == XML_ERROR_AMPLIFICATION_LIMIT_BREACH) {
        failure = std::make_exception_ptr(ReportTooLargeError(bounds_.reportBudget()));
    } else if (code == XML_ERROR_EXTERNAL_ENTITY_HANDLING) {
        failure = std::make_exception_ptr(UnreadableDocument{"il documento usa un'entità esterna, che non viene letta"});
    } else {
        const XML_LChar* message = XML_ErrorString(code);
        failure = std::make_exception_ptr(UnreadableDocument{message != nullptr ? message : "errore sconosciuto"});
    }
    failure_.Note(FailurePlace{}, std::move(failure));
}

void ParserSession::Stop(std::exception_ptr failure) {
    failure_.Note(FailurePlace{}, std::move(failure));
    XML_StopParser(parser_.get(), XML_FALSE);
}

unsigned long ParserSession::line() const {
    return XML_GetCurrentLineNumber(parser_.get());
}

std::size_t ParserSession::specifiedAttributes() const {
    return static_cast<std::size_t>(XML_GetSpecifiedAttributeCount(parser_.get()));
}

std::string_view ParserSession::BareName(const char* name) {
    std::string_view full(name);
    const std::size_t first = full.find(kNamespaceSeparator);
    if (first == std::string_view::npos) return full;
    const std::string_view rest = full.substr(first + 1);
    if (rest.find(kNamespaceSeparator) != std::string_view::npos) return {};  // URI, local name, prefix
    return rest;
}

void ParserSession::OnStart(const char* name, const char** attributes) {
    bounds_.Enter();
    bounds_.CheckAttributes(attributes, specifiedAttributes());
    events_.StartElement(*this, name, attributes);
}

void ParserSession::OnEnd(const char* /*name*/) {
    events_.EndElement();
    bounds_.Leave();
}

void ParserSession::OnText(const char* text, int length) {
    if (length > 0) events_.Text(std::string_view(text, static_cast<std::size_t>(length)));
}

// A reference to an entity whose text was never read: one that only an external DTD, never
// loaded, could declare. The document cannot be read as written, so it is refused rather than
// read with a gap. This is the second layer of the defence against external entities: whatever a
// document hoped to bring in from outside, it never composes without it.
void ParserSession::OnSkippedEntity(const char* name, int /*isParameterEntity*/) {
    throw UnreadableDocument{UndeclaredEntityReason(name)};
}

void ParserSession::OnNamespace(const char* /*prefix*/, const char* uri) {
    bounds_.CheckNamespace(uri);
}

// A document whose DTD is partly unread is still read; but an attribute value then loses any
// entity that the unread part could have declared (see RefuseUndeclaredEntities).
int ParserSession::OnNotStandalone() {
    notStandalone_ = true;
    return XML_STATUS_OK;
}

// Expat reports only the first declaration of a name, the one that counts. An internal entity's
// value is its replacement text, in which character references are already replaced: each `&`
// left in it begins a reference once the text is read in its turn.
void ParserSession::OnEntityDeclaration(const char* name, int isParameterEntity, const char* value,
                                        int valueLength, const char* /*base*/, const char* /*systemId*/,
                                        const char* /*publicId*/, const char* /*notationName*/) {
    if (isParameterEntity != 0) return;
    std::vector<std::string>& references = declared_[name];
    if (value == nullptr) return;
    ForEachEntityReference(std::string_view(value, static_cast<std::size_t>(valueLength)),
                           [&](std::string_view reference) { references.emplace_back(reference); });
}

// Every entity is declared by now: one whose text refers to an undeclared entity leans on it, and
// so does every entity whose text refers to one that leans on it, however deep.
void ParserSession::OnEndDoctype() {
    std::unordered_map<std::string_view, std::vector<std::string_view>> referrers;
    std::vector<std::string_view> leaning;
    for (const auto& [name, references] : declared_) {
        for (const std::string& reference : references) {
            if (declared_.contains(reference)) {
                referrers[reference].push_back(name);
            } else if (leaningOnUndeclared_.emplace(name, reference).second) {
                leaning.push_back(name);
            }
        }
    }
    while (!leaning.empty()) {
        const std::string_view name = leaning.back();
        leaning.pop_back();
        const auto found = referrers.find(name);
        if (found == referrers.end()) continue;
        const std::string undeclared = leaningOnUndeclared_.at(std::string(name));
        for (const std::string_view referrer : found->second) {
            if (leaningOnUndeclared_.emplace(referrer, undeclared).second) leaning.push_back(referrer);
        }
    }
}

void ParserSession::RefuseUndeclaredEntities() const {
    if (!notStandalone_) return;
    int offset = 0;
    int size = 0;
    const char* buffer = XML_GetInputContext(parser_.get(), &offset, &size);
    const int count = XML_GetCurrentByteCount(parser_.get());
    if (buffer == nullptr || count <= 0 || offset + count > size) return;
    const std::string_view tag(buffer + offset, static_cast<std::size_t>(count));
    ForEachEntityReference(tag, [&](std::string_view reference) {
        const std::string name(reference);
        if (!declared_.contains(name)) throw UnreadableDocument{UndeclaredEntityReason(name)};
        const auto leaning = leaningOnUndeclared_.find(name);
        if (leaning != leaningOnUndeclared_.end()) throw UnreadableDocument{UndeclaredEntityReason(leaning->second)};
    });
}

}  // namespace omba
