// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/linux/services/libsecret_store.hpp"

#include "support/echo.hpp"
#include "support/utf8.hpp"

#include <libsecret/secret.h>

#include <memory>
#include <string_view>

namespace quillet::linux_backend {

namespace {

// Items are matched by service and account alone, whatever else they carry: a key stored
// with another tool (secret-tool) has no schema attribute of ours but is the same key.
const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      "dev.quillet.ApiKey",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {
          {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &kSchema;
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct ValueUnref {
  void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
  void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
using ItemList = std::unique_ptr<GList, ItemListFree>;

std::string message_of(GError* raw) {
  ErrorPtr error(raw);
  return error && error->message ? error->message : "the secret store failed without a message";
}

// Attribute values travel as C strings: a NUL would silently cut the account short and
// address another item.
Status check_account(const std::string& account) {
  if (account.find('\0') != std::string::npos) {
    return Status::failure("An account name cannot contain a NUL character — the keyring cannot store it.");
  }
  return Done{};
}

// Every item stored under the account, unlocked (the keyring may ask the user).
Result<ItemList> find_items(const std::string& account, SecretSearchFlags flags) {
  GError* error = nullptr;
  GHashTable* attributes =
      secret_attributes_build(schema(), "service", kSecretService, "account", account.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      nullptr, schema(), attributes,
      static_cast<SecretSearchFlags>(flags | SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, &error);
  g_hash_table_unref(attributes);
  if (error) {
    g_list_free_full(items, g_object_unref);
    return Result<ItemList>::failure(message_of(error));
  }
  return ItemList(items);
}

// Several items can hold one account (stored by different tools); the latest change wins.
SecretItem* newest(GList* items) {
  SecretItem* found = nullptr;
  for (GList* node = items; node; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    if (!found || secret_item_get_modified(item) > secret_item_get_modified(found)) found = item;
  }
  return found;
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(const std::string& account) {
  using Answer = Result<std::optional<std::string>>;
  if (auto valid = check_account(account); !valid.ok()) return Answer::failure(valid.error());
  auto items = find_items(account, SECRET_SEARCH_LOAD_SECRETS);
  if (!items.ok()) return Answer::failure(items.error());
  SecretItem* item = newest(items.value().get());
  if (!item) return std::optional<std::string>{};
  ValuePtr value(secret_item_get_secret(item));
  if (!value) return Answer::failure("The keyring did not hand out the key for " + clip_echo(account) + " — is it locked?");
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text(bytes, length);
  if (!utf8::is_valid(text)) {
    return Answer::failure("The keyring item for " + clip_echo(account) + " is not text — store the key again in Settings.");
  }
  return std::optional<std::string>{std::move(text)};
}

Status LibsecretStore::set(const std::string& account, const std::string& value) {
  if (auto valid = check_account(account); !valid.ok()) return valid;
  auto items = find_items(account, SECRET_SEARCH_NONE);
  if (!items.ok()) return Status::failure(items.error());
  // The value goes with its length, so it is stored whole whatever bytes it holds.
  ValuePtr secret(secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
  GError* error = nullptr;
  if (!items.value()) {
    const std::string label = "Quillet API key (" + account + ")";
    if (!secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.get(), nullptr,
                                           &error, "service", kSecretService, "account", account.c_str(), nullptr)) {
      return Status::failure(message_of(error));
    }
    return Done{};
  }
  // Replaced in place: an item stored elsewhere keeps its place and gets no twin.
  for (GList* node = items.value().get(); node; node = node->next) {
    if (!secret_item_set_secret_sync(SECRET_ITEM(node->data), secret.get(), nullptr, &error)) {
      return Status::failure(message_of(error));
    }
  }
  return Done{};
}

Status LibsecretStore::remove(const std::string& account) {
  if (auto valid = check_account(account); !valid.ok()) return valid;
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService, "account", account.c_str(),
                             nullptr);
  if (error) return Status::failure(message_of(error));
  return Done{};
}

}  // namespace quillet::linux_backend
