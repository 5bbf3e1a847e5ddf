// The element search in server documents, written once for both XML libraries the admin program
// builds on: each build supplies a small node-access layer (how to step from node to node, what a
// node's name and text are), and this template walks the tree through it.
#pragma once

#include "platform/Text.h"

#include <optional>
#include <string>
#include <string_view>

namespace admin {

// Nodes is a node-access layer with:
//   types Node and Element (an Element is a Node);
//   static Node *firstChild(Node *), nextSibling(Node *), parent(Node *);
//   static bool isElement(Node *), isText(Node *) (a text or CDATA node);
//   static bool entered(Node *): whether the search looks below the node;
//   static name(Node *) and text(Node *), as text convertible to std::u16string_view.
template <class Nodes> class ServerDocumentWalk {
public:
    using Node = typename Nodes::Node;
    using Element = typename Nodes::Element;

    // The node's name as UTF-16; empty for no node.
    static std::u16string nameOf(Node *node) {
        return node ? std::u16string(Nodes::name(node)) : std::u16string();
    }

    // Whether the node is an element whose tag name is name without regard to case.
    static bool isNamed(Node *node, std::u16string_view name) {
        return node && Nodes::isElement(node) && platform::equalsAsciiNoCase(Nodes::name(node), name);
    }

    // The first element below node in document order (depth first, children before later siblings)
    // whose tag name equals name without regard to case; nullptr when there is none. Elements named
    // skip are not looked at nor inside.
    static Element *findElement(Node *node, std::u16string_view name, std::u16string_view skip = {}) {
        if (!node)
            return nullptr;
        // A walk without recursion: a server's document may nest deeper than the stack allows.
        Node *current = Nodes::firstChild(node);
        while (current) {
            const bool skipped = !skip.empty() && isNamed(current, skip);
            if (!skipped && isNamed(current, name))
                return static_cast<Element *>(current);
            if (Node *child = skipped || !Nodes::entered(current) ? nullptr : Nodes::firstChild(current)) {
                current = child;
                continue;
            }
            while (current && current != node && !Nodes::nextSibling(current))
                current = Nodes::parent(current);
            if (!current || current == node)
                return nullptr;
            current = Nodes::nextSibling(current);
        }
        return nullptr;
    }

    // The value of the node's first text child; nothing when it has none.
    static std::optional<std::u16string> getFirstText(Node *node) {
        for (Node *child = node ? Nodes::firstChild(node) : nullptr; child; child = Nodes::nextSibling(child))
            if (Nodes::isText(child))
                return std::u16string(Nodes::text(child));
        return std::nullopt;
    }

    // The node's first child element; nullptr when it has none.
    static Element *getFirstElement(Node *node) {
        for (Node *child = node ? Nodes::firstChild(node) : nullptr; child; child = Nodes::nextSibling(child))
            if (Nodes::isElement(child))
                return static_cast<Element *>(child);
        return nullptr;
    }
};

} // namespace admin
