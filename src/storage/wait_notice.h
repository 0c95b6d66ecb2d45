#pragma once
// What a thread tells whoever runs it while it waits for its turn to write (or for the log to be
// on disk): a pool of request workers lets another thread serve meanwhile, so that writers in line
// never keep the reads from being served. Set per thread; the storage layer knows nothing of who
// listens.

namespace brevanto::storage {

class WaitNotice {
 public:
  virtual void waiting_begins() noexcept = 0;
  virtual void waiting_ends() noexcept = 0;

 protected:
  ~WaitNotice() = default;
};

// The calling thread's notice from now on (none by default); returns the one it replaces.
WaitNotice* set_thread_wait_notice(WaitNotice* notice) noexcept;

// Tells the thread's notice, if it has one, for as long as it lives.
class NoticedWait {
 public:
  NoticedWait() noexcept;
  ~NoticedWait();
  NoticedWait(const NoticedWait&) = delete;
  NoticedWait& operator=(const NoticedWait&) = delete;

 private:
  WaitNotice* notice_;
};

}  // namespace brevanto::storage
