#pragma once

#include "persistence/atomic_io.hpp"

#include <functional>
#include <string_view>

typedef struct _AppIndicator AppIndicator;

namespace quillet::linux_backend {

// The status-notifier item with its two-item menu ("settings", "quit").
class Tray {
 public:
  using ItemHandler = std::function<void(std::string_view item_id)>;

  Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;
  ~Tray();

  Status create(ItemHandler on_item);

 private:
  AppIndicator* indicator_ = nullptr;
  ItemHandler on_item_;
};

}  // namespace quillet::linux_backend
