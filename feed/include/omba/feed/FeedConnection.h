#pragma once

#include <memory>

namespace omba {

// The curl handles of a caller's queries to the feed: one multi handle, whose connection cache
// keeps the connection to the feed alive from one query to the next, and one easy handle. A
// connection serves one query at a time: give each thread (each worker) its own. Without one, a
// query makes a connection of its own and closes it at its end.
class FeedConnection {
public:
    FeedConnection();
    ~FeedConnection();
    FeedConnection(const FeedConnection&) = delete;
    FeedConnection& operator=(const FeedConnection&) = delete;

    struct Handles;  // the feed client's own
    Handles& handles() { return *handles_; }

private:
    std::unique_ptr<Handles> handles_;
};

}  // namespace omba
