#include "platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include <memory>

namespace quillet::linux_backend {

namespace {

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

struct SecretFree {
  void operator()(gchar* secret) const { secret_password_free(secret); }
};
using SecretPtr = std::unique_ptr<gchar, SecretFree>;

std::string message_of(GError* raw) {
  ErrorPtr error(raw);
  return error && error->message ? error->message : "the secret store failed without a message";
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::get(const std::string& account) {
  GError* error = nullptr;
  SecretPtr secret(secret_password_lookup_sync(schema(), nullptr, &error, "service", kSecretService, "account",
                                               account.c_str(), nullptr));
  if (error) return Result<std::optional<std::string>>::failure(message_of(error));
  if (!secret) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(secret.get())};
}

Status LibsecretStore::set(const std::string& account, const std::string& value) {
  GError* error = nullptr;
  const std::string label = "Quillet API key (" + account + ")";
  const bool stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(),
                                                 nullptr, &error, "service", kSecretService, "account",
                                                 account.c_str(), nullptr);
  if (!stored || error) return Status::failure(message_of(error));
  return Done{};
}

Status LibsecretStore::remove(const std::string& account) {
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", kSecretService, "account", account.c_str(),
                             nullptr);
  if (error) return Status::failure(message_of(error));
  return Done{};
}

}  // namespace quillet::linux_backend
