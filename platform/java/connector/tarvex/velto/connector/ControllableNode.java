// A form control in the engine's page: an element (DOM node type 130) with the control's state.
// One concrete class with final getters, so a method looked up on it serves every control.
package tarvex.velto.connector;

import tarvex.xml.parser.v2.ElementImpl;

public final class ControllableNode extends ElementImpl {
    public static final short CONTROL_NODE = 130;

    private final String uniqueID;
    private boolean visible = true;
    private boolean conditionalHidden;
    private boolean eventSource;
    private boolean conditionalAttrChange;
    private boolean replaceable;
    private boolean rowReproducer;
    private boolean reproducedChild;
    private boolean cellReproducer;
    private boolean group;
    private boolean reproducer;
    private String labelContent;
    private String value;
    private int eventsBitMask;
    private int reproducedChildInsertIndex;
    private int alternativeNo;
    private char xformsType = ' ';
    private ControllableNode reproducerNode;
    private ControllableNode labelNode;
    private ControllableNode[] alternatives;

    public ControllableNode(String namespaceURI, String qualifiedName, String uniqueID) {
        super(namespaceURI, qualifiedName);
        this.uniqueID = uniqueID;
    }

    @Override
    public short getNodeType() {
        return CONTROL_NODE;
    }

    public void setVisible(boolean visible) {
        this.visible = visible;
    }

    public void setConditionalHidden(boolean conditionalHidden) {
        this.conditionalHidden = conditionalHidden;
    }

    public void setEventSource(boolean eventSource) {
        this.eventSource = eventSource;
    }

    public void setConditionalAttrChange(boolean conditionalAttrChange) {
        this.conditionalAttrChange = conditionalAttrChange;
    }

    public void setReplaceable(boolean replaceable) {
        this.replaceable = replaceable;
    }

    public void setRowReproducer(boolean rowReproducer) {
        this.rowReproducer = rowReproducer;
    }

    public void setReproducedChild(boolean reproducedChild) {
        this.reproducedChild = reproducedChild;
    }

    public void setCellReproducer(boolean cellReproducer) {
        this.cellReproducer = cellReproducer;
    }

    public void setGroup(boolean group) {
        this.group = group;
    }

    public void setReproducer(boolean reproducer) {
        this.reproducer = reproducer;
    }

    public void setLabelContent(String labelContent) {
        this.labelContent = labelContent;
    }

    public void setValue(String value) {
        this.value = value;
    }

    public void setEventsBitMask(int eventsBitMask) {
        this.eventsBitMask = eventsBitMask;
    }

    public void setReproducedChildInsertIndex(int index) {
        reproducedChildInsertIndex = index;
    }

    public void setAlternativeNo(int alternativeNo) {
        this.alternativeNo = alternativeNo;
    }

    public void setXFormsType(char xformsType) {
        this.xformsType = xformsType;
    }

    public void setReproducerNode(ControllableNode node) {
        reproducerNode = node;
    }

    public void setLabelNode(ControllableNode node) {
        labelNode = node;
    }

    public void setAlternatives(ControllableNode[] alternatives) {
        this.alternatives = alternatives;
    }

    public final boolean isVisible() {
        return visible;
    }

    public final boolean isConditionalHidden() {
        return conditionalHidden;
    }

    public final boolean isEventSource() {
        return eventSource;
    }

    public final boolean isConditionalAttrChange() {
        return conditionalAttrChange;
    }

    public final boolean isReplaceable() {
        return replaceable;
    }

    public final boolean isRowReproducer() {
        return rowReproducer;
    }

    public final boolean isReproducedChild() {
        return reproducedChild;
    }

    public final boolean isCellReproducer() {
        return cellReproducer;
    }

    public final boolean isGroup() {
        return group;
    }

    public final boolean isReproducer() {
        return reproducer;
    }

    public final String getLabelContent() {
        return labelContent;
    }

    public final String getValue() {
        return value;
    }

    public final String getUniqueID() {
        return uniqueID;
    }

    public final int getEventsBitMask() {
        return eventsBitMask;
    }

    public final int getReproducedChildInsertIndex() {
        return reproducedChildInsertIndex;
    }

    public final int getAlternativeNo() {
        return alternativeNo;
    }

    public final char getXFormsType() {
        return xformsType;
    }

    public final ControllableNode getReproducer() {
        return reproducerNode;
    }

    public final ControllableNode getLabelNode() {
        return labelNode;
    }

    public final ControllableNode[] getAlternatives() {
        return alternatives;
    }
}
