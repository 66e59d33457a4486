/*
 * Puts the VlessPlatform requests on the method channel as maps of named arguments. Every request
 * goes through invoke, which turns the channel's reply callbacks into one awaited value and raises
 * PlatformException or MissingPluginException for a failed call. initializeVless first cancels any
 * earlier status subscription, then listens again, so only the newest callback gets events.
 * Destroying the adapter drops the subscription. Replies of an unexpected type fall back to -1,
 * false or "Unknown" instead of raising an error.
 */
#include "corvane/vless_method_channel_adapter.h"

#include "corvane/callback_awaitable.h"
#include "corvane/platform_exception.h"
#include "eventlog/event_log.h"

namespace corvane {
namespace {

using channels::EncodableList;
using channels::EncodableMap;
using channels::EncodableValue;

// A malformed payload is logged, but a runaway one must not flood the log.
constexpr size_t kMaxLoggedPayload = 200;

// Example: a 250-character payload is cut to its first 200 characters plus "...", 203 in all.
std::string shortened(std::string text) {
  if (text.size() > kMaxLoggedPayload) {
    text.resize(kMaxLoggedPayload);
    text += "...";
  }
  return text;
}

EncodableValue textList(const std::vector<std::string>& items) {
  EncodableList list;
  for (const auto& item : items) list.emplace_back(item);
  return list;
}

// An absent list is sent as null, not as an empty list; the native side can tell the two apart.
EncodableValue optionalList(const std::optional<std::vector<std::string>>& items) {
  return items ? textList(*items) : EncodableValue();
}

}  // namespace

VlessMethodChannelAdapter::VlessMethodChannelAdapter(channels::BinaryMessenger& messenger)
    : methodChannel_(messenger, kMethodChannelName), eventChannel_(messenger, kEventChannelName) {}

// Destroying the subscription cancels it, so no event reaches a callback after this.
VlessMethodChannelAdapter::~VlessMethodChannelAdapter() = default;

QCoro::Task<> VlessMethodChannelAdapter::initializeVless(InitializeVlessOptions options,
                                                         VlessStatusCallback onStatus) {
  // Cancelling is awaited before subscribing again, so the native side sees "cancel" before the
  // new "listen" and the earlier callback stops getting events.
  co_await cancelStatusSubscription();
  // The subscription is made before the initialize call is sent, so the status that listening
  // produces may arrive before that call is answered.
  subscribe(std::move(onStatus));
  // The codec writes map keys in its own order; the native side reads them by name.
  // Calls are made before their co_await and awaited as named tasks: GCC 12 mishandles
  // temporaries that live across a co_await.
  EncodableMap arguments{
      {"notificationIconResourceType", options.notificationIconResourceType},
      {"notificationIconResourceName", options.notificationIconResourceName},
      {"providerBundleIdentifier", options.providerBundleIdentifier},
      {"groupIdentifier", options.groupIdentifier},
  };
  // The reply value is discarded; only success versus an error reply matters, and an error reply
  // is raised here.
  QCoro::Task<EncodableValue> reply = invoke("initializeVless", std::move(arguments));
  co_await std::move(reply);
}

QCoro::Task<> VlessMethodChannelAdapter::startVless(StartVlessOptions options) {
  // The native side reads these keys by exact name, mixed snake_case and camelCase as they are;
  // renaming one breaks that argument on the native side.
  EncodableMap arguments{
      {"remark", options.remark},
      {"config", options.config},
      {"blocked_apps", optionalList(options.blockedApps)},
      {"bypass_subnets", optionalList(options.bypassSubnets)},
      {"proxy_only", options.proxyOnly},
      {"notificationDisconnectButtonName", options.notificationDisconnectButtonName},
  };
  QCoro::Task<EncodableValue> reply = invoke("startVless", std::move(arguments));
  co_await std::move(reply);
}

QCoro::Task<> VlessMethodChannelAdapter::stopVless() {
  // No arguments are sent as a null value; the tests check that stopVless arrives with null
  // arguments.
  QCoro::Task<EncodableValue> reply = invoke("stopVless", EncodableValue());
  co_await std::move(reply);
}

QCoro::Task<int> VlessMethodChannelAdapter::getServerDelay(std::string config, std::string url) {
  EncodableMap arguments{{"config", std::move(config)}, {"url", std::move(url)}};
  QCoro::Task<EncodableValue> reply = invoke("getServerDelay", std::move(arguments));
  const EncodableValue delay = co_await std::move(reply);
  // Both 32-bit and 64-bit integer replies are accepted, and a 64-bit value is narrowed to int. A
  // null, a double or any other type yields -1, the same as no answer.
  if (const int32_t* milliseconds = delay.If<int32_t>()) co_return *milliseconds;
  if (const int64_t* milliseconds = delay.If<int64_t>()) co_return static_cast<int>(*milliseconds);
  co_return -1;
}

QCoro::Task<> VlessMethodChannelAdapter::holdTraffic(std::string serverName,
                                                     std::vector<std::string> servers,
                                                     std::vector<std::string> services) {
  EncodableMap arguments{{"serverName", std::move(serverName)},
                         {"servers", textList(servers)},
                         {"services", textList(services)}};
  QCoro::Task<EncodableValue> reply = invoke("holdTraffic", std::move(arguments));
  co_await std::move(reply);
}

QCoro::Task<> VlessMethodChannelAdapter::releaseTraffic() {
  QCoro::Task<EncodableValue> reply = invoke("releaseTraffic", EncodableValue());
  co_await std::move(reply);
}

QCoro::Task<bool> VlessMethodChannelAdapter::isTrafficHeld() {
  QCoro::Task<EncodableValue> reply = invoke("isTrafficHeld", EncodableValue());
  const EncodableValue held = co_await std::move(reply);
  // Any reply that is not a bool, such as null, reads as no hold.
  const bool* flag = held.If<bool>();
  co_return flag ? *flag : false;
}

QCoro::Task<std::string> VlessMethodChannelAdapter::getCoreVersion() {
  QCoro::Task<EncodableValue> reply = invoke("getCoreVersion", EncodableValue());
  const EncodableValue version = co_await std::move(reply);
  // A reply that is not text is reported as "Unknown".
  if (const std::string* text = version.If<std::string>()) co_return *text;
  co_return "Unknown";
}

QCoro::Task<> VlessMethodChannelAdapter::cancelStatusSubscription() {
  if (!statusSubscription_) co_return;
  // Taken out first: a second initialisation running meanwhile must not cancel it twice.
  channels::StreamSubscription subscription = std::move(*statusSubscription_);
  statusSubscription_.reset();
  // A subscription that has already ended needs no cancelling, so the method returns without
  // waiting.
  if (!subscription.active()) co_return;
  // Capturing the subscription by reference works because it is a local of this coroutine frame,
  // which stays alive until the co_await below resumes after Cancel reports that it has finished.
  CallbackAwaitable<bool> cancelled([&subscription](CallbackAwaitable<bool>::Completion done) {
    subscription.Cancel([done] { done.succeed(true); });
  });
  co_await std::move(cancelled);
}

void VlessMethodChannelAdapter::subscribe(VlessStatusCallback onStatus) {
  channels::EventCallbacks callbacks;
  // Each event is parsed on arrival. A payload that is not a status (e.g. a bare text) is logged
  // in shortened form and never reaches the callback.
  callbacks.onEvent = [onStatus](const EncodableValue& payload) {
    std::optional<VlessStatus> status = VlessStatus::tryParse(payload);
    if (!status) {
      tesmir::eventlog::logEvent("VlessChannel", "Ignoring malformed VLESS status payload: " +
                                                     shortened(payloadText(payload)));
      return;
    }
    // An empty callback is allowed, and events are then only parsed.
    if (onStatus) onStatus(*status);
  };
  // A stream error is only logged through PlatformException's display text; the subscription stays
  // in place and later events still arrive.
  callbacks.onError = [](const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    tesmir::eventlog::logEvent("VlessChannel",
                               std::string("VLESS status stream error: ") +
                                   PlatformException(code, message, details).what());
  };
  // The listen argument is null. The third handler gets errors that carry only a code and a
  // message, and logs them the same way as stream errors.
  statusSubscription_ = eventChannel_.Listen(
      EncodableValue(), std::move(callbacks),
      [](const std::string& code, const std::optional<std::string>& message) {
        tesmir::eventlog::logEvent("VlessChannel", std::string("VLESS status stream error: ") +
                                                       PlatformException(code, message).what());
      });
}

QCoro::Task<EncodableValue> VlessMethodChannelAdapter::invoke(std::string method,
                                                              EncodableValue arguments) {
  // The name is copied so the not-implemented handler can capture it by value along with the
  // method name.
  const std::string channelName = methodChannel_.name();
  CallbackAwaitable<EncodableValue> reply([this, &method, &arguments, &channelName](
                                              CallbackAwaitable<EncodableValue>::Completion done) {
    channels::MethodResponse response;
    // Each handler finishes the awaitable exactly one way: the reply value, a PlatformException
    // for an error reply, or a MissingPluginException when no handler answered.
    response.onSuccess = [done](const EncodableValue& result) { done.succeed(result); };
    response.onError = [done](const std::string& code, const std::optional<std::string>& message,
                              const EncodableValue& details) {
      done.fail(std::make_exception_ptr(PlatformException(code, message, details)));
    };
    response.onNotImplemented = [done, method, channelName] {
      done.fail(std::make_exception_ptr(MissingPluginException(method, channelName)));
    };
    methodChannel_.InvokeMethod(method, arguments, std::move(response));
  });
  // When a handler has called fail, this co_await rethrows that exception to the caller of invoke.
  EncodableValue result = co_await std::move(reply);
  co_return result;
}

}  // namespace corvane
