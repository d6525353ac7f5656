// The feed client as a loadable module. The window loads it on its first query, so that starting
// the window does not wait for the HTTP and XML libraries to be loaded and linked; the command
// line loads it for a query only, so that composing a saved answer loads no HTTP library.

#include "omba/feed/FeedModule.h"

extern "C" __attribute__((visibility("default"))) const omba::FeedFunctions* ombatelvoraxml_feed_entry() {
    return &omba::LinkedFeedFunctions();
}
