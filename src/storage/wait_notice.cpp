/*
 * Keeps one notice pointer per thread and lets a NoticedWait call it when the wait starts and when
 * it ends.
 */
#include "storage/wait_notice.h"

namespace brevanto::storage {

namespace {

thread_local WaitNotice* tl_notice = nullptr;

}  // namespace

WaitNotice* set_thread_wait_notice(WaitNotice* notice) noexcept {
  WaitNotice* before = tl_notice;
  tl_notice = notice;
  return before;
}

// Holds on to the pointer found here, so the end is told to the same notice as the beginning, even
// if the thread's notice is replaced meanwhile.
NoticedWait::NoticedWait() noexcept : notice_(tl_notice) {
  if (notice_ != nullptr) notice_->waiting_begins();
}

NoticedWait::~NoticedWait() {
  if (notice_ != nullptr) notice_->waiting_ends();
}

}  // namespace brevanto::storage
