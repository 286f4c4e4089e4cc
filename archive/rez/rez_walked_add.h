// Several walked items added side by side into one folder of a model.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive/pack/packer.h"
#include "archive/rez/rez_model.h"

namespace rez {

// One item of several walked side by side for the same folder.
struct WalkedItem {
    const PackPlan* plan = nullptr;  // what plan_addition found of it; null: left out
    std::string name;                // the name it takes there (see RezFile::name_additions)
    // Afterwards: whether it was added, its path as stored, the entries it replaced.
    bool added = false;
    std::string path;
    size_t replaced = 0;
};

// RezFile::add_walked_tree for each item in turn into the folder at dir_path, the folder's
// names indexed once, so that many items join at the cost of their names. Returns how many
// were added: the items after the first that fails (err says why, when it is known) are not.
size_t add_walked_items(RezFile& model, const std::string& dir_path, std::vector<WalkedItem>& items,
                        std::wstring* err = nullptr);

}  // namespace rez
