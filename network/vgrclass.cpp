#include "network/vgrclass.h"

#include "network/query_index.h"
#include "util/strings.h"

VGRQueryIndexHolder::VGRQueryIndexHolder() : m_impl(std::make_unique<Impl>()) {}
VGRQueryIndexHolder::~VGRQueryIndexHolder() = default;
VGRQueryIndexHolder::VGRQueryIndexHolder(const VGRQueryIndexHolder&)
    : m_impl(std::make_unique<Impl>()) {}
VGRQueryIndexHolder::VGRQueryIndexHolder(VGRQueryIndexHolder&&) noexcept
    : m_impl(std::make_unique<Impl>()) {}
VGRQueryIndexHolder& VGRQueryIndexHolder::operator=(const VGRQueryIndexHolder&) {
    m_impl->Invalidate();
    return *this;
}
VGRQueryIndexHolder& VGRQueryIndexHolder::operator=(VGRQueryIndexHolder&&) noexcept {
    m_impl->Invalidate();
    return *this;
}

VGRClass::VGRClass() { Clear(); }
VGRClass::VGRClass(const VGRClass&) = default;
VGRClass::VGRClass(VGRClass&&) noexcept = default;
VGRClass& VGRClass::operator=(const VGRClass&) = default;
VGRClass& VGRClass::operator=(VGRClass&&) noexcept = default;
VGRClass::~VGRClass() = default;

void VGRClass::Clear() {
    // Every data member carries its empty value as default initialiser, so a
    // record built without Clear is the empty network; only the output stem
    // survives and the date takes the current time.
    std::string sKeepBaseName = std::move(sBaseName);
    *this = VGRClass(NoClearTag{});
    sBaseName = std::move(sKeepBaseName);
    sDate = GetDateTimeString();
}
