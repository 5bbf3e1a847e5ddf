// Forms of the DOM calls that the function-table interface and the C++ classes reach and the C
// interface does not export: the character-data edits that hand back the value they replaced, and
// attribute removal by namespace.
#pragma once

#include "quillxml/lpxdef.h"

#include <cstddef>

namespace quillxml {

// Each edit leaves in *previous the value it replaced when the library did not own it (null when it
// did, so the value is gone, and null when the edit was refused).
void appendData(xmlctx *ctx, xmlnode *node, const lpxtext *data, const lpxtext **previous);
// Appends count units of data to a text or CDATA node whose value the caller knows to be length
// units long, and sets length to the new length: a caller that builds a text by many appends keeps
// it, so that no append measures the text (a length the value does not end at is measured anew).
// False when the node is no character data or memory ran out; the node is then unchanged.
bool appendUnits(xmlctx *ctx, xmlnode *node, size_t &length, const void *data, size_t count);
void insertData(xmlctx *ctx, xmlnode *node, uint32_t offset, const lpxtext *data, const lpxtext **previous);
void deleteData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext **previous);
void replaceData(xmlctx *ctx, xmlnode *node, uint32_t offset, uint32_t count, const lpxtext *data,
                 const lpxtext **previous);

xmlnode *removeAttributeNS(xmlnode *element, const lpxtext *uri, const lpxtext *local);

// A zeroed record of size bytes in the string pool: it lives until LpxClean releases the pool whole,
// for the small records that hang off nodes (namespace declarations, links).
void *poolRecord(xmlctx *ctx, size_t size);

// A zeroed node from the context's node blocks, with the line and location of the input being read:
// the nodes the DOM calls make live there as parsed nodes do, with no record of their own, and go
// back whole when LpxClean recycles the blocks. Whatever hangs off such a node must live in the
// string pool or the blocks too, since nothing frees it singly.
xmlnode *treeNode(xmlctx *ctx, uint8_t type);

// Records that a node was added to a tree of ctx, so that the document's order numbers are given
// anew the next time they are asked for.
void orderChanged(xmlctx *ctx);

// The context a list belongs to: its owner node's, or the one in its owner word.
xmlctx *listContext(const lpxlist *list);

} // namespace quillxml
