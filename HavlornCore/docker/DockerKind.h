// Which of Docker's disk figures a disk rule stands for. The disk rules keep
// one as their Docker kind; DockerDiskUsage::figure() answers for it.
// Thread-safe: plain value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace havlorn {

enum class DockerKind { images, buildCache, containers, volumes };

std::string toString(DockerKind kind);
// Exactly the four raw values; anything else gives nullopt.
std::optional<DockerKind> dockerKindFromString(std::string_view text);

} // namespace havlorn
