#pragma once
// Clang's thread-safety attributes, spelled as macros so that g++ (which has none) compiles the same code.
// The thread-safety build (clang, -Wthread-safety -Werror) checks every annotated member and function.
//
//   GUARDED_BY(m)        the member is read and written only with m held
//   PT_GUARDED_BY(m)     what the pointer member points to is accessed only with m held
//   REQUIRES(m)          the caller holds m
//   EXCLUDES(m)          the caller does not hold m (the function takes it)
//   ACQUIRED_AFTER(m)    lock order: this mutex is taken only while m is held, or with m not wanted
//   ACQUIRED_BEFORE(m)   the reverse
//   NO_THREAD_SAFETY_ANALYSIS  a function the analysis cannot follow (say why beside it)

#if defined(__clang__)
#define UPDATER_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define UPDATER_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) UPDATER_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY UPDATER_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) UPDATER_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) UPDATER_THREAD_ANNOTATION(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) UPDATER_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) UPDATER_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define REQUIRES(...) UPDATER_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define ACQUIRE(...) UPDATER_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) UPDATER_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) UPDATER_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) UPDATER_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) UPDATER_THREAD_ANNOTATION(assert_capability(x))
#define RETURN_CAPABILITY(x) UPDATER_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS UPDATER_THREAD_ANNOTATION(no_thread_safety_analysis)
