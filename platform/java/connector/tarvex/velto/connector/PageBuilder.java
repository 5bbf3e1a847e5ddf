// The stand-in engine's page loader: parses a form page with the JDK parser and copies it into the
// mini-DOM, where each XForms control becomes a ControllableNode with a unique ID. Within a control,
// each xf:alternative child is taken out of the page and its first element becomes one of the
// control's alternatives; the children of a repeat are its reproduced rows.
package tarvex.velto.connector;

import java.io.InputStream;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilderFactory;
import org.w3c.dom.Attr;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import tarvex.xml.parser.v2.CDATAImpl;
import tarvex.xml.parser.v2.CommentImpl;
import tarvex.xml.parser.v2.ElementImpl;
import tarvex.xml.parser.v2.NodeImpl;
import tarvex.xml.parser.v2.PIImpl;
import tarvex.xml.parser.v2.TextImpl;
import tarvex.xml.parser.v2.XMLDocument;

public final class PageBuilder {
    public static final String XFORMS = "http://www.w3.org/2002/xforms";

    // The controls and their type codes; every other element is plain markup.
    private static final Map<String, Character> CONTROLS = Map.ofEntries(
            Map.entry("input", 'i'), Map.entry("secret", 's'), Map.entry("textarea", 't'), Map.entry("output", 'o'),
            Map.entry("select", 'm'), Map.entry("select1", '1'), Map.entry("trigger", 'b'), Map.entry("submit", 'u'),
            Map.entry("upload", 'f'), Map.entry("range", 'r'), Map.entry("label", 'l'), Map.entry("group", 'g'),
            Map.entry("repeat", 'R'), Map.entry("switch", 'S'), Map.entry("case", 'c'));
    private static final int VALUE_EVENTS = 64 | 128 | 256;
    private static final int ACTIVATE = 16;

    private int generated;

    private PageBuilder() {}

    public static XMLDocument build(InputStream in) throws Exception {
        DocumentBuilderFactory factory = DocumentBuilderFactory.newInstance();
        factory.setNamespaceAware(true);
        factory.setFeature(XMLConstants.FEATURE_SECURE_PROCESSING, true);
        factory.setFeature("http://apache.org/xml/features/disallow-doctype-decl", true);
        factory.setExpandEntityReferences(false);
        org.w3c.dom.Document source = factory.newDocumentBuilder().parse(in);
        XMLDocument page = new XMLDocument();
        PageBuilder builder = new PageBuilder();
        for (Node child = source.getFirstChild(); child != null; child = child.getNextSibling()) {
            NodeImpl copy = builder.copy(child);
            if (copy != null)
                page.appendChild(copy);
        }
        return page;
    }

    // Finds the control with that unique ID below node, or null.
    public static ControllableNode find(Node node, String uniqueID) {
        if (node instanceof ControllableNode && uniqueID.equals(((ControllableNode) node).getUniqueID()))
            return (ControllableNode) node;
        for (Node child = node.getFirstChild(); child != null; child = child.getNextSibling()) {
            ControllableNode found = find(child, uniqueID);
            if (found != null)
                return found;
        }
        return null;
    }

    private NodeImpl copy(Node node) {
        switch (node.getNodeType()) {
        case Node.ELEMENT_NODE:
            return copyElement(node);
        case Node.TEXT_NODE:
            return node.getNodeValue().isBlank() ? null : new TextImpl(node.getNodeValue());
        case Node.CDATA_SECTION_NODE:
            return new CDATAImpl(node.getNodeValue());
        case Node.COMMENT_NODE:
            return new CommentImpl(node.getNodeValue());
        case Node.PROCESSING_INSTRUCTION_NODE:
            return new PIImpl(node.getNodeName(), node.getNodeValue());
        default:
            return null;
        }
    }

    private NodeImpl copyElement(Node source) {
        String local = source.getLocalName();
        boolean control = XFORMS.equals(source.getNamespaceURI()) && CONTROLS.containsKey(local);
        ElementImpl element;
        if (control) {
            Node id = source.getAttributes().getNamedItem("id");
            ControllableNode node = new ControllableNode(source.getNamespaceURI(), source.getNodeName(),
                                                         id != null ? id.getNodeValue() : "c" + ++generated);
            setUpControl(node, local, source);
            element = node;
        } else {
            element = new ElementImpl(source.getNamespaceURI(), source.getNodeName());
        }
        NamedNodeMap attributes = source.getAttributes();
        for (int i = 0; i < attributes.getLength(); i++) {
            Attr attr = (Attr) attributes.item(i);
            element.addAttribute(attr.getNamespaceURI(), attr.getName(), attr.getValue());
        }
        List<ControllableNode> alternatives = new ArrayList<>();
        int row = 0;
        for (Node child = source.getFirstChild(); child != null; child = child.getNextSibling()) {
            if (control && XFORMS.equals(child.getNamespaceURI()) && "alternative".equals(child.getLocalName())) {
                alternatives.add(firstControl(child));
                continue;
            }
            NodeImpl copy = copy(child);
            if (copy == null)
                continue;
            element.appendChild(copy);
            if (element instanceof ControllableNode && copy instanceof ControllableNode)
                link((ControllableNode) element, (ControllableNode) copy, row++);
        }
        if (element instanceof ControllableNode && !alternatives.isEmpty()) {
            ((ControllableNode) element).setAlternatives(alternatives.toArray(new ControllableNode[0]));
            ((ControllableNode) element).setAlternativeNo(alternatives.size());
        }
        return element;
    }

    private ControllableNode firstControl(Node alternative) {
        for (Node child = alternative.getFirstChild(); child != null; child = child.getNextSibling()) {
            if (child.getNodeType() == Node.ELEMENT_NODE) {
                NodeImpl copy = copy(child);
                // The alternative stays under its own holder, outside the page, as the engine keeps it.
                new ElementImpl(XFORMS, alternative.getNodeName()).appendChild(copy);
                return copy instanceof ControllableNode ? (ControllableNode) copy : null;
            }
        }
        return null;
    }

    private static void setUpControl(ControllableNode node, String local, Node source) {
        node.setXFormsType(CONTROLS.get(local));
        Node value = source.getAttributes().getNamedItem("value");
        if (value != null)
            node.setValue(value.getNodeValue());
        switch (local) {
        case "input": case "secret": case "textarea": case "select": case "select1": case "range": case "upload":
            node.setEventsBitMask(VALUE_EVENTS);
            break;
        case "trigger": case "submit":
            node.setEventsBitMask(ACTIVATE);
            break;
        case "group":
            node.setGroup(true);
            break;
        case "repeat":
            node.setReproducer(true);
            node.setRowReproducer(true);
            break;
        default:
            break;
        }
        node.setEventSource(node.getEventsBitMask() != 0);
    }

    // A control's label child is its label; a repeat's child controls are its rows; a switch shows
    // its first case.
    private static void link(ControllableNode parent, ControllableNode child, int row) {
        if (parent.getXFormsType() == 'S' && child.getXFormsType() == 'c') {
            child.setVisible(row == 0);
        } else if (child.getXFormsType() == 'l' && parent.getLabelNode() == null) {
            parent.setLabelNode(child);
            parent.setLabelContent(child.getTextContent());
        } else if (parent.isReproducer()) {
            child.setReproducedChild(true);
            child.setReproducerNode(parent);
            child.setReproducedChildInsertIndex(row);
        }
    }
}
