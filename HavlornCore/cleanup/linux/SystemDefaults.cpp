// The Linux default of the archiver: the tree copier that keeps modes,
// times and links. The archiver itself takes any copy function.
#include "HavlornCore/cleanup/Archiver.h"
#include "HavlornCore/cleanup/linux/TreeCopier.h"

namespace havlorn {

Archiver Archiver::system() {
    return Archiver([](const std::string& from, const std::string& to) { copyTree(from, to); });
}

} // namespace havlorn
