// The API key in the desktop's keyring through libsecret. Each call runs the
// asynchronous form on a private main context of the calling thread, so a
// keyring that does not answer is given up after the store's limit and no
// thread waits on it longer.
#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "gui/secret_store.hpp"

namespace wexhollow::gui {
namespace {

// One schema for every call: lookup, store and clear all match on the same "target" and "user"
// attribute values, so they reach the same item. The entry with a null name ends the attribute
// list.
const SecretSchema* key_schema() {
    static const SecretSchema schema = {
        "org.wexhollow.ApiKey",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"user", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &schema;
}

// The three fixed reasons write gives. Any other failure is reported with the keyring's own
// message.
constexpr const char* no_keyring = "no keyring (Secret Service) answers on this desktop, so the key cannot be kept";
constexpr const char* no_answer = "the desktop's keyring did not answer in time";
constexpr const char* no_open_keyring =
    "the desktop's keyring is locked or has no default keyring, so it cannot keep the key. Open Passwords and "
    "Keys, unlock the login keyring or create one, and save again";

// Chooses which libsecret call bus_ready starts and which finish function finish_secret calls.
enum class Call { read, store, clear };

// Shared by the caller and the callbacks; a callback that comes after the
// caller gave up still finds it.
struct Pending {
    // Set last by whichever callback ends the chain, after secret and error are filled in. The
    // loop in run polls it.
    std::atomic<bool> finished{false};
    // Set when the session bus itself could not be reached. write maps this to no_keyring whatever
    // the error says.
    bool bus_failed = false;
    std::string secret;
    // Filled by g_bus_get_finish or a libsecret finish call, and owned here until the destructor.
    GError* error = nullptr;
    ~Pending() {
        if (error) g_error_free(error);
    }
};

// Allocated in run and handed from g_bus_get to bus_ready and then to the libsecret call. It is
// deleted by bus_ready when the bus fails, otherwise by finish_secret.
struct CallData {
    std::shared_ptr<Pending> pending;
    Call call;
    std::string key;
    // The callbacks' own reference. The callback that ends the chain drops it.
    GCancellable* cancellable;
};

// Takes ownership of the CallData. A lookup that finds no item returns null without an error, so
// read then gives an empty key.
void finish_secret(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<CallData> call(static_cast<CallData*>(data));
    Pending& p = *call->pending;
    switch (call->call) {
    case Call::read:
        if (gchar* secret = secret_password_lookup_finish(result, &p.error)) {
            // Copied before libsecret's buffer is freed with its own free function.
            p.secret = secret;
            secret_password_free(secret);
        }
        break;
    case Call::store:
        secret_password_store_finish(result, &p.error);
        break;
    case Call::clear:
        secret_password_clear_finish(result, &p.error);
        break;
    }
    g_object_unref(call->cancellable);
    p.finished = true;
}

// The first step of each call. Only when the session bus connects does it start the libsecret call
// and pass the same CallData on.
void bus_ready(GObject*, GAsyncResult* result, gpointer data) {
    auto* call = static_cast<CallData*>(data);
    GDBusConnection* bus = g_bus_get_finish(result, &call->pending->error);
    if (!bus) {
        call->pending->bus_failed = true;
        g_object_unref(call->cancellable);
        call->pending->finished = true;
        delete call;
        return;
    }
    g_object_unref(bus);  // libsecret keeps the shared connection itself
    GCancellable* cancellable = call->cancellable;
    switch (call->call) {
    case Call::read:
        secret_password_lookup(key_schema(), cancellable, finish_secret, call, "target", secret_label, "user",
                               secret_user, nullptr);
        break;
    case Call::store:
        // Stores into the default collection with secret_label as the item's label and the key as
        // the secret.
        secret_password_store(key_schema(), SECRET_COLLECTION_DEFAULT, secret_label, call->key.c_str(),
                              cancellable, finish_secret, call, "target", secret_label, "user", secret_user,
                              nullptr);
        break;
    case Call::clear:
        secret_password_clear(key_schema(), cancellable, finish_secret, call, "target", secret_label, "user",
                              secret_user, nullptr);
        break;
    }
}

// The bus has no keyring service, or starting one failed.
bool means_no_service(const GError* error) {
    if (error->domain != G_DBUS_ERROR) return false;
    return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
           error->code == G_DBUS_ERROR_SPAWN_EXEC_FAILED || error->code == G_DBUS_ERROR_SPAWN_FAILED ||
           error->code == G_DBUS_ERROR_SPAWN_CHILD_EXITED || error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND ||
           error->code == G_DBUS_ERROR_SPAWN_SERVICE_INVALID || error->code == G_DBUS_ERROR_SPAWN_NO_MEMORY;
}

// The service answers, but the default collection a key is stored into is
// missing or stays locked (gnome-keyring calls a missing one an unknown
// method of its path).
bool means_no_open_keyring(const GError* error) {
    return g_error_matches(error, SECRET_ERROR, SECRET_ERROR_NO_SUCH_OBJECT) ||
           g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
}

// Cancelled counts as no answer, because run cancels at its limit and the pending call then ends
// with G_IO_ERROR_CANCELLED.
bool means_no_answer(const GError* error) {
    return (error->domain == G_DBUS_ERROR && (error->code == G_DBUS_ERROR_TIMEOUT || error->code == G_DBUS_ERROR_TIMED_OUT ||
                                              error->code == G_DBUS_ERROR_NO_REPLY)) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
           g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
}

class KeyringStore final : public SecretStore {
public:
    explicit KeyringStore(std::chrono::milliseconds limit) : limit_(limit) {}

    // Every failure, timeout or missing item reads as an empty key.
    std::string read() override {
        auto p = run(Call::read, {});
        return p->finished && !p->error ? p->secret : std::string();
    }

    bool write(const std::string& key, std::string* error) override {
        // An empty key removes the stored item instead of storing an empty secret.
        const Call call = key.empty() ? Call::clear : Call::store;
        auto p = run(call, key);
        std::string reason;
        // The order decides the message. A call still running is no answer, a bus failure is
        // no_keyring before its error is looked at, and a missing or locked collection is only
        // singled out for a store.
        if (!p->finished) {
            reason = no_answer;
        } else if (!p->error) {
            return true;
        } else if (p->bus_failed || means_no_service(p->error)) {
            reason = no_keyring;
        } else if (means_no_answer(p->error)) {
            reason = no_answer;
        } else if (call == Call::store && means_no_open_keyring(p->error)) {
            reason = no_open_keyring;
        } else {
            reason = std::string(call == Call::clear ? "the desktop's keyring would not remove the key ("
                                                     : "the desktop's keyring would not keep the key (") +
                     p->error->message + ")";
        }
        if (error) *error = std::move(reason);
        return false;
    }

private:
    // One blocking turn of the context, at most ms long.
    static void iterate(GMainContext* context, long long ms) {
        // The timer bounds the blocking iteration: it wakes the context after ms even if nothing
        // else arrives. It is raised to at least 1 ms, and is removed afterwards in case it did
        // not fire.
        GSource* timer = g_timeout_source_new(static_cast<guint>(std::max(ms, 1LL)));
        g_source_set_callback(timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(timer, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
    }

    // Unfinished, or finished with a cancelled error, when it timed out.
    std::shared_ptr<Pending> run(Call call, const std::string& key) {
        auto pending = std::make_shared<Pending>();
        // A private context pushed as the thread default makes g_bus_get and libsecret deliver
        // their callbacks here, so only this loop runs them.
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        GCancellable* cancellable = g_cancellable_new();
        g_object_ref(cancellable);  // the callbacks' reference
        g_bus_get(G_BUS_TYPE_SESSION, cancellable, bus_ready, new CallData{pending, call, key, cancellable});

        using Clock = std::chrono::steady_clock;
        // Two deadlines. At the limit the call is cancelled and given 500 ms more for its
        // callback. At the second deadline the loop stops, possibly unfinished. With a limit of
        // 2000 ms, the cancel comes at 2 s and the give-up at 2.5 s at most.
        auto deadline = Clock::now() + limit_;
        bool cancelled = false;
        while (!pending->finished) {
            const auto now = Clock::now();
            if (now >= deadline) {
                if (cancelled) break;
                // A cancel ends the pending calls at once; let their
                // callbacks run on this context before it is left.
                g_cancellable_cancel(cancellable);
                cancelled = true;
                deadline = now + std::chrono::milliseconds(500);
                continue;
            }
            // The cast truncates, so 0.4 ms left becomes 0, which iterate raises to 1 ms.
            iterate(context, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count());
        }
        // Pops the context before dropping it so the thread's previous default context is
        // restored.
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
        g_object_unref(cancellable);
        return pending;
    }

    std::chrono::milliseconds limit_;
};

}  // namespace

std::unique_ptr<SecretStore> keyring_secret_store(std::chrono::milliseconds limit) {
    return std::make_unique<KeyringStore>(limit);
}

}  // namespace wexhollow::gui
