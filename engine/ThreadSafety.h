#pragma once
// Clang's thread-safety analysis for the engine's shared state: members say which lock guards
// them, functions say which lock they need, and the one clang build that passes
// -Wthread-safety -Werror turns a forgotten lock into a compile error. Other compilers see
// plain mutexes and nothing else.

#include <mutex>

#if defined(__clang__)
#define DVR_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define DVR_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(name) DVR_THREAD_ANNOTATION(capability(name))
#define SCOPED_CAPABILITY DVR_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(lock) DVR_THREAD_ANNOTATION(guarded_by(lock))
#define PT_GUARDED_BY(lock) DVR_THREAD_ANNOTATION(pt_guarded_by(lock))
#define REQUIRES(...) DVR_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) DVR_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) DVR_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) DVR_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RETURN_CAPABILITY(x) DVR_THREAD_ANNOTATION(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS DVR_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace dvr {

/// std::mutex with the annotations the analysis needs (libstdc++'s own carries none).
class CAPABILITY("mutex") Mutex {
public:
    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() DVR_THREAD_ANNOTATION(try_acquire_capability(true)) { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

/// Holds a Mutex for a scope; may let go early (and take it again) where a step must not run
/// under it.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : mutex_(mutex) { mutex_.lock(); }
    ~MutexLock() RELEASE() {
        if (held_) mutex_.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() {
        mutex_.unlock();
        held_ = false;
    }
    void lock() ACQUIRE() {
        mutex_.lock();
        held_ = true;
    }

private:
    Mutex& mutex_;
    bool held_ = true;
};

}  // namespace dvr
