/*
 * Reserves answer bytes against a shared limit by compare-and-swap; a refused request changes no
 * count.
 */
#include "omba/feed/AnswerBudget.h"

namespace omba {

bool AnswerBudget::Take(std::size_t bytes) noexcept {
    std::size_t used = used_.load(std::memory_order_relaxed);
    do {
        // Checking bytes first keeps the subtraction from wrapping; a failed exchange reloads
        // used.
        if (bytes > limit_ || used > limit_ - bytes) return false;
    } while (!used_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

bool AnswerReservation::HoldAtLeast(std::size_t total) noexcept {
    if (total <= held_) return true;
    if (budget_ != nullptr && !budget_->Take(total - held_)) return false;
    held_ = total;
    return true;
}

}  // namespace omba
