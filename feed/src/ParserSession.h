#pragma once

// One hardened expat parser and the text fed to it in pieces. The session hands the document's
// elements and text on to its events, within the answer's bounds, and turns whatever goes wrong
// (the parser's errors, a refused entity, a bound, an exception in a handler) into the reading's
// one failure. No piece need outlive the call that feeds it: what the events keep, they copy.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct XML_ParserStruct;

namespace omba {

class AnswerBounds;
class ParserSession;
class ReadFailure;

// What the document says, as the session hands it on. Any of them may throw to fail the reading.
class DocumentEvents {
public:
    // `name` is expat's namespaced name (see BareName); the tag's attributes come in name, value
    // pairs, ended by a null pointer.
    virtual void StartElement(const ParserSession& session, const char* name, const char* const* attributes) = 0;
    virtual void EndElement() = 0;
    virtual void Text(std::string_view piece) = 0;

protected:
    ~DocumentEvents() = default;
};

class ParserSession {
public:
    ParserSession(DocumentEvents& events, AnswerBounds& bounds, ReadFailure& failure);
    ~ParserSession();
    ParserSession(const ParserSession&) = delete;
    ParserSession& operator=(const ParserSession&) = delete;

    // Parses the next piece of the text; `last` for the final one. False once the reading has
    // failed: the failure is then noted and no piece is parsed again.
    bool Feed(std::string_view piece, bool last);

    // The parser's own buffer for the next piece, `size` bytes long (XML_GetBuffer), so that a
    // reader can read into it without a copy; FeedBuffer then parses the first `used` bytes of it
    // as Feed does. Throws std::bad_alloc when the parser has no memory for it.
    char* Buffer(std::size_t size);
    bool FeedBuffer(std::size_t used, bool last);

    // How many of the bytes fed so far the parser holds unparsed: the start of a token that the
    // next piece must finish, which the parser then reads again from its start.
    std::size_t pending() const;

    // The line the parser stands on.
    unsigned long line() const;

    // While a start tag is handed on: how many of its attributes the tag writes (the rest the DTD
    // supplies by default).
    std::size_t specifiedAttributes() const;

    // While a start tag is handed on: throws when the document's DTD was not all read and
    // the tag leans on an entity that the document does not declare, one that only the unread
    // rest could: an attribute value refers to it, or to an entity whose text does, at once or
    // through other entities; or the tag comes from such an entity's text. The value would
    // otherwise lack that entity's text without a word from the parser. The tag's text is looked
    // at where it stands in the parser's input, which for a tag of an entity's text is the
    // reference to the entity.
    void RefuseUndeclaredEntities() const;

    // The local name of an element that has no prefix; empty for a prefixed one.
    static std::string_view BareName(const char* name);

private:
    template <auto Member>
    struct Guarded;
    struct ParserDeleter {
        void operator()(XML_ParserStruct* parser) const noexcept;
    };

    void OnStart(const char* name, const char** attributes);
    void OnEnd(const char* name);
    void OnText(const char* text, int length);
    void OnSkippedEntity(const char* name, int isParameterEntity);
    void OnNamespace(const char* prefix, const char* uri);
    int OnNotStandalone();
    void OnEntityDeclaration(const char* name, int isParameterEntity, const char* value, int valueLength,
                             const char* base, const char* systemId, const char* publicId, const char* notationName);
    void OnEndDoctype();
    void CheckHead(std::string_view piece);
    void NoteParserError();
    void Stop(std::exception_ptr failure);

    DocumentEvents& events_;
    AnswerBounds& bounds_;
    ReadFailure& failure_;
    std::unique_ptr<XML_ParserStruct, ParserDeleter> parser_;
    std::size_t fed_ = 0;                       // bytes handed to the parser so far
    char* buffer_ = nullptr;                    // the parser's buffer that Buffer gave last
    bool notStandalone_ = false;                // an external DTD or parameter entity went unread
    // The general entities the document declares, each with the entities its text refers to
    // (none for an external one); and, once the DTD has ended, those whose text leads to an
    // entity it does not declare, each with that entity's name.
    std::unordered_map<std::string, std::vector<std::string>> declared_;
    std::unordered_map<std::string, std::string> leaningOnUndeclared_;
};

}  // namespace omba
