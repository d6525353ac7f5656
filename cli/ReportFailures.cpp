#include "ReportFailures.h"

#include "Output.h"
#include "omba/feed/FeedError.h"
#include "omba/feed/Warnings.h"

#include <exception>
#include <new>
#include <string>

namespace omba::cli {
namespace {

int Warn(const std::string& warning) noexcept {
    WriteDiagnostic(warning);
    return 1;
}

}  // namespace

int RunReportingFailures(const std::function<int()>& mode) noexcept {
    const std::string& outOfMemory = OutOfMemoryWarning();
    try {
        try {
            return mode();
        } catch (const FeedError& error) {
            return Warn(ErrorWarning(error.description()));
        } catch (const std::bad_alloc&) {
            return Warn(outOfMemory);
        } catch (const std::exception& error) {
            return Warn(ErrorWarning(error.what()));
        }
    } catch (const std::bad_alloc&) {
        return Warn(outOfMemory);  // the description itself found no memory
    } catch (...) {
        return Warn(outOfMemory);  // unreachable: ErrorWarning throws nothing else
    }
}

}  // namespace omba::cli
