// HashMap and HashSet: Abseil's flat hash tables, grown so that running out of memory leaves them whole.
// Every table of the engine is one of these; none is an absl::flat_hash_map or flat_hash_set directly.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <new>
#include <type_traits>
#include <utility>

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

namespace vantrel {
namespace hash_table_detail {

// Abseil's table records its new capacity before it allocates the new slots. When that allocation throws
// std::bad_alloc, the table is left claiming the larger capacity over the smaller slots, and its destructor
// (or any later use) walks memory past their end. So the tables here never let Abseil grow them: before
// an insertion that could make Abseil grow the table, the wrapper builds the larger table itself. The new
// table is allocated whole before anything changes (a failure there leaves the old one as it was), the
// elements are moved over (which allocates nothing), and the new table replaces the old.
//
// When Abseil grows: an insertion into a table without free slots (`growth_left` 0) grows it, unless the
// table is wider than one probe group and at most 25/32 full, when it squeezes out its tombstones in place
// instead. Tombstones come only from erasures, so `erasures` (counted since the table was last built)
// bounds them, and `size + erasures` below the table's growth limit guarantees a free slot.
template <typename Base>
class Grower : private Base {
public:
    using typename Base::allocator_type;
    using typename Base::const_iterator;
    using typename Base::const_pointer;
    using typename Base::const_reference;
    using typename Base::difference_type;
    using typename Base::hasher;
    using typename Base::iterator;
    using typename Base::key_equal;
    using typename Base::key_type;
    using typename Base::node_type;
    using typename Base::pointer;
    using typename Base::reference;
    using typename Base::size_type;
    using typename Base::value_type;

    using Base::begin;
    using Base::capacity;
    using Base::cbegin;
    using Base::cend;
    using Base::contains;
    using Base::count;
    using Base::empty;
    using Base::end;
    using Base::equal_range;
    using Base::find;
    using Base::get_allocator;
    using Base::hash_function;
    using Base::key_eq;
    using Base::max_size;
    using Base::prefetch;
    using Base::size;

    Grower() = default;
    Grower(std::initializer_list<value_type> values) { insert(values.begin(), values.end()); }
    template <typename InputIt>
    Grower(InputIt first, InputIt last) {
        insert(first, last);
    }
    Grower(const Grower& other) : Base(table_for(other.size()), other.hash_function(), other.key_eq(), other.get_allocator()) {
        for (const value_type& value : other) insert_copy(value);
    }
    Grower(Grower&& other) noexcept : Base(std::move(static_cast<Base&>(other))), erasures_(other.erasures_) {
        other.erasures_ = 0;
    }
    Grower& operator=(const Grower& other) {
        if (this != &other) {
            Grower copy(other);
            swap(copy);
        }
        return *this;
    }
    Grower& operator=(Grower&& other) noexcept {
        if (this != &other) {
            Grower taken(std::move(other));
            swap(taken);
        }
        return *this;
    }
    ~Grower() = default;

    void swap(Grower& other) noexcept {
        Base::swap(static_cast<Base&>(other));
        std::swap(erasures_, other.erasures_);
    }

    void clear() noexcept {
        Base::clear();
        erasures_ = 0;
    }

    // Room for `n` elements in all without the table growing again.
    void reserve(std::size_t n) {
        if (n <= size() || n + erasures_ < growth_limit()) return;
        rebuild(table_for(n));
    }

    template <typename... Args>
    std::pair<iterator, bool> emplace(Args&&... args) {
        if constexpr (std::is_nothrow_constructible_v<value_type, Args&&...> || !kBuildsOutside) {
            make_room();
            return Base::emplace(std::forward<Args>(args)...);
        } else if constexpr (kIsSet) {
            key_type built(std::forward<Args>(args)...);
            make_room_for(built);
            return Base::insert(std::move(built));
        } else {
            std::pair<key_type, typename Base::mapped_type> built(std::forward<Args>(args)...);
            make_room_for(built.first);
            return Base::try_emplace(std::move(built.first), std::move(built.second));
        }
    }
    std::pair<iterator, bool> insert(const value_type& value) {
        if constexpr (std::is_nothrow_copy_constructible_v<value_type> || !kBuildsOutside) {
            make_room_for(key_of(value));
            return Base::insert(value);
        } else {
            if (const auto found = Base::find(key_of(value)); found != Base::end()) return {found, false};
            make_room();
            return insert_copy(value);
        }
    }
    std::pair<iterator, bool> insert(value_type&& value) {
        // A map's element moves with its key copied: a key whose copy can throw is copied before.
        if constexpr (std::is_nothrow_move_constructible_v<value_type> || !kBuildsOutside) {
            make_room_for(key_of(value));
            return Base::insert(std::move(value));
        } else {
            if (const auto found = Base::find(key_of(value)); found != Base::end()) return {found, false};
            key_type key(value.first);
            make_room();
            return Base::try_emplace(std::move(key), std::move(value.second));
        }
    }
    template <typename InputIt>
    void insert(InputIt first, InputIt last) {
        for (; first != last; ++first) emplace(*first);
    }
    void insert(std::initializer_list<value_type> values) { insert(values.begin(), values.end()); }
    auto insert(node_type&& node) {
        make_room();
        return Base::insert(std::move(node));
    }

    // Erasures leave tombstones that the growth test must count.
    size_type erase(const key_type& key) { return erase<key_type>(key); }
    template <typename K>
    size_type erase(const K& key) {
        const size_type erased = Base::erase(key);
        erasures_ += erased;
        return erased;
    }
    void erase(const_iterator position) {
        Base::erase(position);
        ++erasures_;
    }
    void erase(iterator position) {
        Base::erase(position);
        ++erasures_;
    }
    iterator erase(const_iterator first, const_iterator last) {
        erasures_ += static_cast<std::size_t>(std::distance(first, last));
        return Base::erase(first, last);
    }
    node_type extract(const_iterator position) {
        ++erasures_;
        return Base::extract(position);
    }
    template <typename K>
    node_type extract(const K& key) {
        node_type node = Base::extract(key);
        if (node) ++erasures_;
        return node;
    }

    friend bool operator==(const Grower& a, const Grower& b) {
        return static_cast<const Base&>(a) == static_cast<const Base&>(b);
    }
    friend bool operator!=(const Grower& a, const Grower& b) { return !(a == b); }
    friend void swap(Grower& a, Grower& b) noexcept { a.swap(b); }

protected:
    static constexpr bool kIsSet = std::is_same_v<key_type, value_type>;

    // Abseil marks a slot taken before it builds the element there, and leaves it so when the building
    // throws: the table then holds a slot of garbage, which its destructor destroys. So an element whose
    // key or value can throw while being built is built outside the table first and moved in, which
    // throws nothing. Elements that cannot move without throwing are built in place, as no better is open.
    static constexpr bool kBuildsOutside = [] {
        if constexpr (kIsSet) {
            return std::is_nothrow_move_constructible_v<key_type>;
        } else {
            return std::is_nothrow_move_constructible_v<key_type> &&
                   std::is_nothrow_move_constructible_v<typename Base::mapped_type>;
        }
    }();

    // The element copied outside the table and moved into it; the room must be there.
    std::pair<iterator, bool> insert_copy(const value_type& value) {
        if constexpr (std::is_nothrow_copy_constructible_v<value_type> || !kBuildsOutside) {
            return Base::insert(value);
        } else if constexpr (kIsSet) {
            key_type built(value);
            return Base::insert(std::move(built));
        } else {
            key_type key(value.first);
            typename Base::mapped_type mapped(value.second);
            return Base::try_emplace(std::move(key), std::move(mapped));
        }
    }

    // Room for one more element, built before any insertion that could make Abseil grow the table.
    void make_room() {
        if (has_room()) return;
        rebuild(table_for(erasures_ == 0 ? size() + 1 : 2 * (size() + 1)));
    }
    // The same, skipped when the key is in the table already and nothing would be inserted.
    template <typename K>
    void make_room_for(const K& key) {
        if (has_room() || Base::contains(key)) return;
        make_room();
    }

    Base& base() { return *this; }
    const Base& base() const { return *this; }

private:
    static constexpr std::size_t kGroupWidth = absl::container_internal::Group::kWidth;

    static const key_type& key_of(const value_type& value) {
        if constexpr (kIsSet) {
            return value;
        } else {
            return value.first;
        }
    }

    std::size_t growth_limit() const {
        return capacity() == 0 ? 0 : absl::container_internal::CapacityToGrowth(capacity());
    }

    bool has_room() const {
        const std::size_t table = capacity();
        if (table > kGroupWidth && size() * std::size_t{32} <= table * std::size_t{25}) return true;
        return size() + erasures_ < growth_limit();
    }

    // The capacity Abseil would give a table of `n` elements, refused beyond what a table can hold.
    std::size_t table_for(std::size_t n) const {
        if (n == 0) return 0;
        if (n > max_size()) throw std::bad_alloc();
        return absl::container_internal::NormalizeCapacity(absl::container_internal::GrowthToLowerboundCapacity(n));
    }

    // Elements whose key copies and whose value moves without throwing are moved over as they stand, the
    // fastest way; others go over as nodes, which leaves nothing half moved should one of them throw.
    static constexpr bool kMovesWithoutThrowing = [] {
        if constexpr (std::is_same_v<key_type, value_type>) {
            return std::is_nothrow_copy_constructible_v<key_type>;
        } else {
            return std::is_nothrow_copy_constructible_v<key_type> &&
                   std::is_nothrow_move_constructible_v<typename Base::mapped_type>;
        }
    }();

    void rebuild(std::size_t table) {
        Base larger(table, hash_function(), key_eq(), get_allocator());
        if constexpr (kMovesWithoutThrowing && std::is_same_v<key_type, value_type>) {
            for (const value_type& value : static_cast<Base&>(*this)) larger.insert(value);
        } else if constexpr (kMovesWithoutThrowing) {
            for (auto& value : static_cast<Base&>(*this)) larger.try_emplace(value.first, std::move(value.second));
        } else {
            for (auto it = Base::begin(); it != Base::end();) larger.insert(Base::extract(it++));
        }
        Base::swap(larger);
        erasures_ = 0;
    }

    std::size_t erasures_ = 0;  // since the table was last built
};

}  // namespace hash_table_detail

template <typename K, typename V, typename Hash = absl::container_internal::hash_default_hash<K>,
          typename Eq = absl::container_internal::hash_default_eq<K>>
class HashMap : public hash_table_detail::Grower<absl::flat_hash_map<K, V, Hash, Eq>> {
    using Grower = hash_table_detail::Grower<absl::flat_hash_map<K, V, Hash, Eq>>;
    using Base = absl::flat_hash_map<K, V, Hash, Eq>;

public:
    using mapped_type = V;
    using typename Grower::const_iterator;
    using typename Grower::iterator;
    using typename Grower::size_type;

    using Grower::Grower;

    using Grower::insert;
    template <typename P>
        requires std::is_constructible_v<typename Grower::value_type, P&&>
    std::pair<iterator, bool> insert(P&& value) {
        return Grower::emplace(std::forward<P>(value));
    }

    // The key types as Abseil takes them: the map's own (so that a braced position converts to it), or
    // another that the hash and equality compare with it.
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(const K& key, Args&&... args) {
        return emplace_key(key, std::forward<Args>(args)...);
    }
    template <typename... Args>
    std::pair<iterator, bool> try_emplace(K&& key, Args&&... args) {
        return emplace_key(std::move(key), std::forward<Args>(args)...);
    }
    template <typename Key, typename... Args>
        requires(!std::is_same_v<std::remove_cvref_t<Key>, K>)
    std::pair<iterator, bool> try_emplace(Key&& key, Args&&... args) {
        return emplace_key(std::forward<Key>(key), std::forward<Args>(args)...);
    }
    template <typename M>
    std::pair<iterator, bool> insert_or_assign(const K& key, M&& value) {
        return assign_key(key, std::forward<M>(value));
    }
    template <typename M>
    std::pair<iterator, bool> insert_or_assign(K&& key, M&& value) {
        return assign_key(std::move(key), std::forward<M>(value));
    }
    template <typename Key, typename M>
        requires(!std::is_same_v<std::remove_cvref_t<Key>, K>)
    std::pair<iterator, bool> insert_or_assign(Key&& key, M&& value) {
        return assign_key(std::forward<Key>(key), std::forward<M>(value));
    }
    V& operator[](const K& key) { return emplace_key(key).first->second; }
    V& operator[](K&& key) { return emplace_key(std::move(key)).first->second; }
    template <typename Key>
        requires(!std::is_same_v<std::remove_cvref_t<Key>, K>)
    V& operator[](Key&& key) {
        return emplace_key(std::forward<Key>(key)).first->second;
    }
    V& at(const K& key) { return this->base().at(key); }
    const V& at(const K& key) const { return this->base().at(key); }
    template <typename Key>
        requires(!std::is_same_v<std::remove_cvref_t<Key>, K>)
    V& at(const Key& key) {
        return this->base().at(key);
    }
    template <typename Key>
        requires(!std::is_same_v<std::remove_cvref_t<Key>, K>)
    const V& at(const Key& key) const {
        return this->base().at(key);
    }

private:
    // try_emplace with the key and the value built outside the table when building either can throw.
    template <typename Key, typename... Args>
    std::pair<iterator, bool> emplace_key(Key&& key, Args&&... args) {
        if constexpr ((std::is_nothrow_constructible_v<K, Key&&> && std::is_nothrow_constructible_v<V, Args&&...>) ||
                      !Grower::kBuildsOutside) {
            this->make_room_for(key);
            return this->base().try_emplace(std::forward<Key>(key), std::forward<Args>(args)...);
        } else {
            if (const auto found = this->find(key); found != this->end()) return {found, false};
            K built_key(std::forward<Key>(key));
            V built_value(std::forward<Args>(args)...);
            this->make_room();
            return this->base().try_emplace(std::move(built_key), std::move(built_value));
        }
    }

    template <typename Key, typename M>
    std::pair<iterator, bool> assign_key(Key&& key, M&& value) {
        if constexpr ((std::is_nothrow_constructible_v<K, Key&&> && std::is_nothrow_constructible_v<V, M&&>) ||
                      !Grower::kBuildsOutside) {
            this->make_room_for(key);
            return this->base().insert_or_assign(std::forward<Key>(key), std::forward<M>(value));
        } else {
            if (const auto found = this->find(key); found != this->end()) {
                found->second = std::forward<M>(value);
                return {found, false};
            }
            return emplace_key(std::forward<Key>(key), std::forward<M>(value));
        }
    }
};

template <typename T, typename Hash = absl::container_internal::hash_default_hash<T>,
          typename Eq = absl::container_internal::hash_default_eq<T>>
class HashSet : public hash_table_detail::Grower<absl::flat_hash_set<T, Hash, Eq>> {
    using Grower = hash_table_detail::Grower<absl::flat_hash_set<T, Hash, Eq>>;

public:
    using Grower::Grower;
    using Grower::insert;
    template <typename P>
        requires(std::is_constructible_v<T, P&&> && !std::is_same_v<std::remove_cvref_t<P>, T>)
    std::pair<typename Grower::iterator, bool> insert(P&& value) {
        return Grower::emplace(std::forward<P>(value));
    }
};

}  // namespace vantrel
