// For the codec's tests: a BER tree parsed from bytes it keeps alive, freed with it.
#pragma once

#include "ssl/certs/asn1.h"

#include <vector>

struct ASNParsedTree {
    std::vector<unsigned char> input;
    ASNElement *root = nullptr;
    int status = 0;

    explicit ASNParsedTree(std::vector<unsigned char> bytes) : input(std::move(bytes)) {
        ASNAllocateElement(&root);
        ASNBuffer buffer{static_cast<std::uint32_t>(input.size()), input.data(), 0};
        status = ASNParseBER(&buffer, root);
    }
    ~ASNParsedTree() { ASNFreeElement(root); }
    ASNParsedTree(const ASNParsedTree &) = delete;
    ASNParsedTree &operator=(const ASNParsedTree &) = delete;
};
