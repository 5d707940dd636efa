// Template part of Json.h: strict conversions. Included by Json.h only.
#pragma once

namespace havlorn::json {

namespace detail {
[[noreturn]] void fail(std::string_view what, std::string_view problem);

template <typename T> struct IsVector : std::false_type {};
template <typename U> struct IsVector<std::vector<U>> : std::true_type {};
} // namespace detail

template <typename T> T as(const Json& value, std::string_view what) {
    if constexpr (std::is_same_v<T, Json>) {
        return value;
    } else if constexpr (std::is_same_v<T, Timestamp>) {
        // Dates in records are ISO 8601 text to the whole second; any other form fails.
        if (!value.is_string()) detail::fail(what, "expected a date text");
        auto t = Timestamp::parseIso8601(value.get_ref<const std::string&>());
        if (!t) detail::fail(what, "date is not ISO 8601 to the whole second with Z");
        return *t;
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) detail::fail(what, "expected a boolean");
        return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!value.is_string()) detail::fail(what, "expected a string");
        return value.get<std::string>();
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!value.is_number()) detail::fail(what, "expected a number");
        return static_cast<T>(value.get<double>());
    } else if constexpr (std::is_integral_v<T>) {
        if (value.is_number_unsigned()) {
            auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                detail::fail(what, "integer out of range");
            return static_cast<T>(v);
        }
        if (value.is_number_integer()) {
            auto v = value.get<std::int64_t>();
            if constexpr (std::is_unsigned_v<T>) {
                if (v < 0) detail::fail(what, "negative value for an unsigned field");
                if (static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                    detail::fail(what, "integer out of range");
            } else {
                if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
                    v > static_cast<std::int64_t>(std::numeric_limits<T>::max()))
                    detail::fail(what, "integer out of range");
            }
            return static_cast<T>(v);
        }
        if (value.is_number_float()) {
            // The platform decoder takes 3.0 for an integer field but not 3.5.
            const double d = value.get<double>();
            if (!std::isfinite(d) || std::trunc(d) != d) detail::fail(what, "expected an integer");
            // T's range is [min, 2^digits): both ends are exact doubles.
            const double lowest = static_cast<double>(std::numeric_limits<T>::min());
            const double pastMax = std::ldexp(1.0, std::numeric_limits<T>::digits);
            if (d < lowest || d >= pastMax) {
                if constexpr (std::is_unsigned_v<T>) {
                    if (d < 0) detail::fail(what, "negative value for an unsigned field");
                }
                detail::fail(what, "integer out of range");
            }
            return static_cast<T>(d);
        }
        detail::fail(what, "expected an integer");
    } else if constexpr (detail::IsVector<T>::value) {
        if (!value.is_array()) detail::fail(what, "expected an array");
        T out;
        out.reserve(value.size());
        for (const auto& element : value) out.push_back(as<typename T::value_type>(element, what));
        return out;
    } else {
        static_assert(sizeof(T) == 0, "unsupported type for json::as");
    }
}

template <typename T> T ObjectReader::required(std::string_view key) const {
    const Json* v = raw(key);
    if (!v) detail::fail(key, "required key is missing or null");
    return as<T>(*v, key);
}

template <typename T> std::optional<T> ObjectReader::optional(std::string_view key) const {
    const Json* v = raw(key);
    if (!v) return std::nullopt;
    return as<T>(*v, key);
}

} // namespace havlorn::json
