/*
 * Connects two in-process BinaryMessenger ends, host and plugin, through one shared State. A Send
 * on one end is posted to the UI runner and delivered there to the handler that the other end
 * registered for that channel. Any reply is posted back through the UI runner too. Queued tasks
 * hold only weak references and check alive, so they do nothing once the hub is torn down.
 */
#include <map>
#include <mutex>

#include "channels/binary_messenger.h"
#include "channels/task_runner.h"

namespace channels {

// Handlers of both ends. Shared with queued deliveries so that a delivery that runs
// after the hub is gone finds no handler instead of freed memory.
struct MessengerHub::State {
  explicit State(TaskRunner& runner) : uiRunner(runner) {}
  TaskRunner& uiRunner;
  std::mutex mutex;
  bool alive = true;
  // Index 0 holds the host end's handlers and index 1 the plugin end's; each end writes its own
  // table, and Send reads the other one's.
  std::map<std::string, std::shared_ptr<BinaryMessageHandler>> handlers[2];
};

class MessengerHub::End : public BinaryMessenger {
 public:
  End(std::shared_ptr<State> state, int own) : state_(std::move(state)), own_(own) {}

  void Send(const std::string& channel, const ByteMessage& message, BinaryReply reply) override {
    // The reply also comes back through the UI runner, whatever thread answers.
    BinaryReply onUi;
    if (reply) {
      std::weak_ptr<State> weak = state_;
      auto shared = std::make_shared<BinaryReply>(std::move(reply));
      onUi = [weak, shared](const ByteMessage& bytes) {
        auto state = weak.lock();
        if (!state) return;
        state->uiRunner.PostTask([weak, shared, bytes] {
          auto s = weak.lock();
          if (!s) return;
          {
            std::lock_guard<std::mutex> lock(s->mutex);
            if (!s->alive) return;
          }
          (*shared)(bytes);
        });
      };
    }
    std::weak_ptr<State> weak = state_;
    const int other = 1 - own_;
    state_->uiRunner.PostTask([weak, other, channel, message, onUi] {
      auto state = weak.lock();
      if (!state) return;
      // Copied out under the lock and called after releasing it, so the handler can itself call
      // Send or SetMessageHandler without deadlocking on the non-recursive mutex.
      std::shared_ptr<BinaryMessageHandler> handler;
      {
        std::lock_guard<std::mutex> lock(state->mutex);
        if (!state->alive) return;
        auto it = state->handlers[other].find(channel);
        if (it != state->handlers[other].end()) handler = it->second;
      }
      // A channel with no handler on the other end gets an empty reply, which callers read as not
      // implemented.
      if (handler) {
        (*handler)(message, onUi);
      } else if (onUi) {
        onUi(ByteMessage());
      }
    });
  }

  void SetMessageHandler(const std::string& channel, BinaryMessageHandler handler) override {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (handler) {
      state_->handlers[own_][channel] = std::make_shared<BinaryMessageHandler>(std::move(handler));
    } else {
      state_->handlers[own_].erase(channel);
    }
  }

 private:
  std::shared_ptr<State> state_;
  int own_;
};

MessengerHub::MessengerHub(TaskRunner& uiRunner)
    : state_(std::make_shared<State>(uiRunner)),
      host_(std::make_unique<End>(state_, 0)),
      plugin_(std::make_unique<End>(state_, 1)) {}

// Clearing alive and both tables under the lock makes any delivery or reply still queued return
// without calling a handler.
MessengerHub::~MessengerHub() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->alive = false;
  state_->handlers[0].clear();
  state_->handlers[1].clear();
}

BinaryMessenger& MessengerHub::hostSide() { return *host_; }
BinaryMessenger& MessengerHub::pluginSide() { return *plugin_; }

}  // namespace channels
