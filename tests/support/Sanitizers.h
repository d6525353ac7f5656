#pragma once

// Whether the tests and the programs they start run under a sanitizer (the dev preset), which
// makes them several times slower: the bounds that stand for "promptly" get room under it. The
// release run keeps every bound as the programs promise it.

namespace omba::test {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace omba::test
