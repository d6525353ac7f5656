// Writes the largest accepted current-values document to standard output, for whole-process
// measurements of the command line.

#include "LargeDocument.h"

#include <cstdio>

int main() {
    const std::string document = omba::documents::LargeFeedDocument();
    return std::fwrite(document.data(), 1, document.size(), stdout) == document.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
