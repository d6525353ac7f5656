// Writes the largest accepted current-values document to standard output, for the whole-process
// comparisons in bench/process.

#include "LargeDocument.h"

#include <cstdio>

int main() {
    const std::string document = omba::bench::LargeFeedDocument();
    return std::fwrite(document.data(), 1, document.size(), stdout) == document.size() ? 0 : 1;
}
