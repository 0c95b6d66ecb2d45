#include "formats/zip/deflate_blocks.h"

#include <pthread.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "formats/zip/entry_stamp.h"

namespace brevanto::formats::zip {
namespace {

constexpr int kMemLevel = 9;  // the archive library's setting, so the deflated bytes match its own
constexpr std::size_t kMaxThreads = 4;

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

class Stream {
 public:
  Stream() {
    if (deflateInit2(&z_, kCompressionLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
      fail(ENOMEM);
    }
  }
  ~Stream() { deflateEnd(&z_); }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  z_stream* operator->() { return &z_; }
  z_stream* get() { return &z_; }

 private:
  z_stream z_{};
};

// A fixed set of threads taking jobs in the order they came; they are named so that their
// time can be told apart from the request that asked for it.
class Pool {
 public:
  explicit Pool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i) {
      threads_.emplace_back([this](std::stop_token stop) { work(stop); });
    }
  }
  ~Pool() {
    for (std::jthread& t : threads_) t.request_stop();
    wake_.notify_all();
  }

  void post(std::function<void()> job) {
    {
      std::lock_guard lock(mu_);
      jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
  }

 private:
  void work(std::stop_token stop) {
    pthread_setname_np(pthread_self(), "zip-deflate");
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mu_);
        if (!wake_.wait(lock, stop, [&] { return !jobs_.empty(); })) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
  }

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::jthread> threads_;  // last, so the threads stop before the queue goes
};

Pool& pool() {
  static Pool shared(deflate_threads());
  return shared;
}

}  // namespace

std::size_t deflate_threads() {
  static const std::size_t threads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
  return threads;
}

DeflatedPiece deflate_piece(std::string_view content, std::string_view dictionary, bool last) {
  // The caller cuts the content into pieces far below zlib's 32-bit counts.
  Stream z;
  if (!dictionary.empty() &&
      deflateSetDictionary(z.get(), reinterpret_cast<const Bytef*>(dictionary.data()),
                           static_cast<uInt>(dictionary.size())) != Z_OK) {
    fail(EIO);
  }
  DeflatedPiece piece;
  piece.size = content.size();
  piece.crc = static_cast<std::uint32_t>(
      crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  // Room for the whole piece and the flush marker at once, in all but odd cases.
  piece.bytes.resize(deflateBound(z.get(), static_cast<uLong>(content.size())) + 16);
  z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  z->avail_in = static_cast<uInt>(content.size());
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    z->next_out = reinterpret_cast<Bytef*>(piece.bytes.data()) + z->total_out;
    z->avail_out = static_cast<uInt>(piece.bytes.size() - z->total_out);
    const int rc = deflate(z.get(), flush);
    if (rc == Z_STREAM_ERROR) fail(EIO);
    if (last ? rc == Z_STREAM_END : z->avail_in == 0 && z->avail_out > 0) break;
    piece.bytes.resize(piece.bytes.size() * 2);
  }
  piece.bytes.resize(z->total_out);
  return piece;
}

std::future<DeflatedPiece> deflate_piece_on_pool(std::string content, std::string dictionary) {
  auto task = std::make_shared<std::packaged_task<DeflatedPiece()>>(
      [content = std::move(content), dictionary = std::move(dictionary)] {
        return deflate_piece(content, dictionary, false);
      });
  std::future<DeflatedPiece> result = task->get_future();
  pool().post([task] { (*task)(); });
  return result;
}

}  // namespace brevanto::formats::zip
