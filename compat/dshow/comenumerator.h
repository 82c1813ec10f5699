#pragma once

#include <functional>
#include <vector>

#include "system/comobject.h"

namespace compat {

/// One of COM's `IEnum...` interfaces over a list. `handOut` makes of an item what the caller then owns.
template <typename Interface, typename Item, typename Element>
class ComEnumerator : public ComObject<Interface> {
public:
    ComEnumerator(std::vector<Item> items, std::function<Element*(const Item&)> handOut)
        : items_(std::move(items)), handOut_(std::move(handOut)) {}

    HRESULT Next(ULONG count, Element** elements, ULONG* fetched) override {
        if (!elements) return E_POINTER;
        ULONG given = 0;
        while (given < count && position_ < items_.size()) elements[given++] = handOut_(items_[position_++]);
        if (fetched) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }

    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }

private:
    const std::vector<Item> items_;
    const std::function<Element*(const Item&)> handOut_;
    size_t position_ = 0;
};

}  // namespace compat
