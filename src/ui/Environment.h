#pragma once

#include <any>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace ui {

// Values and objects handed down the view tree. A value key is a type with a
// `Value` type and a static `defaultValue()`; objects are keyed by their own type.
//
//   struct IsDockPreview { using Value = bool; static bool defaultValue() { return false; } };
//   env.value<IsDockPreview>();  env.object<DockPointer>();
class Environment {
public:
    template <class Key> typename Key::Value value() const
    {
        if (m_values) {
            auto it = m_values->find(std::type_index(typeid(Key)));
            if (it != m_values->end())
                return std::any_cast<typename Key::Value>(it->second);
        }
        return Key::defaultValue();
    }

    template <class Key> Environment with(typename Key::Value v) const
    {
        Environment e = copy();
        (*e.m_values)[std::type_index(typeid(Key))] = std::move(v);
        return e;
    }

    template <class T> T* object() const
    {
        if (m_values) {
            auto it = m_values->find(std::type_index(typeid(ObjectSlot<T>)));
            if (it != m_values->end())
                return std::any_cast<T*>(it->second);
        }
        return nullptr;
    }

    template <class T> Environment withObject(T* object) const
    {
        Environment e = copy();
        (*e.m_values)[std::type_index(typeid(ObjectSlot<T>))] = object;
        return e;
    }

private:
    template <class T> struct ObjectSlot {
    };
    using Map = std::unordered_map<std::type_index, std::any>;

    Environment copy() const
    {
        Environment e;
        e.m_values = m_values ? std::make_shared<Map>(*m_values) : std::make_shared<Map>();
        return e;
    }
    std::shared_ptr<Map> m_values; // shared, copied on write
};

} // namespace ui
