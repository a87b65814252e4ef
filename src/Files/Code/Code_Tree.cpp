// Syntax-tree nodes: reset, release, copy and growth of the children block.
#include "Files/Code/Code_Tree.h"

#include <cstring>

#include "Platform/MemoryManager.h"

// Children lie inside their parent's one block, so each gives up only its own contents (false)
// before the block goes in a single free. The recursion runs as deep as the tree.
static void FreeChildren(CodeNode* node) {
    for (int32_t i = 0; i < node->count; ++i) CodeNode_Free(&node->children[i], false);
    MemoryManager::Free(node->children);
    node->children = nullptr;
    node->count = 0;
}

void CodeNode_Reset(CodeNode* node, int32_t position) {
    FreeChildren(node);
    Value_Free(&node->value);
    node->value.kind = VALUE_REAL;
    node->kind = NODE_EMPTY;
    node->id = 0;
    node->instance = 0;
    node->stackType = 0;
    node->position = position;
}

void CodeNode_Free(CodeNode* node, bool freeNode) {
    if (node == nullptr) return;
    FreeChildren(node);
    Value_Free(&node->value);
    if (freeNode) MemoryManager::Free(node);
}

void CodeNode_Copy(CodeNode* target, const CodeNode* source) {
    if (target == source) return;
    // This releases target's old subtree before source's children are read, so source must not lie
    // inside target.
    CodeNode_Reset(target, source->position);
    target->kind = source->kind;
    target->id = source->id;
    target->instance = source->instance;
    target->stackType = source->stackType;
    Value_Copy(&target->value, &source->value);
    if (source->count > 0) {
        size_t bytes = sizeof(CodeNode) * static_cast<size_t>(source->count);
        target->children = static_cast<CodeNode*>(MEM_ALLOC(bytes));
        target->count = source->count;
        // Each call resets its new child first, so the block must start zeroed, or stray bytes
        // would be freed as pointers.
        for (int32_t i = 0; i < source->count; ++i) CodeNode_Copy(&target->children[i], &source->children[i]);
    }
}

CodeNode* CodeNode_AddChild(CodeNode* node, int32_t position) {
    // The block's own size is the capacity; it doubles, so long statement
    // lists and declarations grow in linear time.
    size_t needed = sizeof(CodeNode) * static_cast<size_t>(node->count + 1);
    size_t capacity = node->children != nullptr ? static_cast<size_t>(MemoryManager::GetSize(node->children)) : 0;
    if (needed > capacity) {
        // Room goes 1, 2, 4, 8 nodes: the fifth child needs 5, finds 4 and gets 8.
        size_t bytes = capacity == 0 ? needed : capacity * 2;
        node->children = static_cast<CodeNode*>(MEM_REALLOC(node->children, bytes));
    }
    CodeNode* child = &node->children[node->count++];
    // Spare room may hold stale bytes, which a later reset or free would take for owned pointers.
    std::memset(child, 0, sizeof(CodeNode));
    child->kind = NODE_EMPTY;
    child->position = position;
    return child;
}
