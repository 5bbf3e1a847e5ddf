// Document order over a mini-DOM subtree, each element followed by its attributes (a DOM
// NodeIterator would skip them; the native bridge attaches attributes from them).
package tarvex.xml.parser.v2;

import java.util.ArrayList;
import java.util.List;
import org.w3c.dom.Node;
import org.w3c.dom.traversal.NodeFilter;
import org.w3c.dom.traversal.NodeIterator;

public class NodeIteratorImpl implements NodeIterator {
    private final Node root;
    private final List<NodeImpl> order = new ArrayList<>();
    private int next;
    private int failAt;

    // The whole document (its children, not the document node itself), or one subtree.
    public NodeIteratorImpl(NodeImpl root, boolean includeRoot, int failAt) {
        this.root = root;
        this.failAt = failAt;
        if (includeRoot)
            collect(root);
        else
            for (NodeImpl child : root.children())
                collect(child);
    }

    private void collect(NodeImpl node) {
        order.add(node);
        if (node instanceof ElementImpl)
            order.addAll(((ElementImpl) node).attributeList());
        for (NodeImpl child : node.children())
            collect(child);
    }

    @Override
    public Node nextNode() {
        if (failAt >= 0 && next == failAt) {
            failAt = -1;
            throw new IllegalStateException("scripted iterator failure");
        }
        return next < order.size() ? order.get(next++) : null;
    }

    @Override
    public Node previousNode() {
        return next > 0 ? order.get(--next) : null;
    }

    @Override
    public Node getRoot() {
        return root;
    }

    @Override
    public int getWhatToShow() {
        return NodeFilter.SHOW_ALL;
    }

    @Override
    public NodeFilter getFilter() {
        return null;
    }

    @Override
    public boolean getExpandEntityReferences() {
        return false;
    }

    @Override
    public void detach() {}
}
