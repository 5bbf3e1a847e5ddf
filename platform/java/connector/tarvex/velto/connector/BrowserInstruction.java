// One change the engine asks the browser to make after an event. A plain record whose setters
// return it, so a scripted engine can build any instruction, odd ones included (an undefined action,
// null texts, attribute arrays of unequal length).
package tarvex.velto.connector;

import org.w3c.dom.Document;

public class BrowserInstruction {
    private char action = ' ';
    private int intValue;
    private int viewChildrenNo;
    private int viewStartChildIndex;
    private String message;
    private String navigationUrl;
    private String value;
    private String identifier;
    private String oldCaseIdentifier;
    private String[] changedAttributes;
    private String[] changedAttributeValues;
    private ControllableNode actionNode;
    private Document documentNode;

    public BrowserInstruction setAction(char action) {
        this.action = action;
        return this;
    }

    public BrowserInstruction setIntValue(int intValue) {
        this.intValue = intValue;
        return this;
    }

    public BrowserInstruction setView(int startChildIndex, int childrenNo) {
        viewStartChildIndex = startChildIndex;
        viewChildrenNo = childrenNo;
        return this;
    }

    public BrowserInstruction setMessage(String message) {
        this.message = message;
        return this;
    }

    public BrowserInstruction setNavigationUrl(String navigationUrl) {
        this.navigationUrl = navigationUrl;
        return this;
    }

    public BrowserInstruction setValue(String value) {
        this.value = value;
        return this;
    }

    public BrowserInstruction setIdentifier(String identifier) {
        this.identifier = identifier;
        return this;
    }

    public BrowserInstruction setOldCaseIdentifier(String oldCaseIdentifier) {
        this.oldCaseIdentifier = oldCaseIdentifier;
        return this;
    }

    public BrowserInstruction setChangedAttributes(String[] names, String[] values) {
        changedAttributes = names;
        changedAttributeValues = values;
        return this;
    }

    public BrowserInstruction setActionNode(ControllableNode actionNode) {
        this.actionNode = actionNode;
        return this;
    }

    public BrowserInstruction setDocumentNode(Document documentNode) {
        this.documentNode = documentNode;
        return this;
    }

    public char getAction() {
        return action;
    }

    public int getIntValue() {
        return intValue;
    }

    public int getViewChildrenNo() {
        return viewChildrenNo;
    }

    public int getViewStartChildIndex() {
        return viewStartChildIndex;
    }

    public String getMessage() {
        return message;
    }

    public String getNavigationUrl() {
        return navigationUrl;
    }

    public String getValue() {
        return value;
    }

    public String getIdentifier() {
        return identifier;
    }

    public String getOldCaseIdentifier() {
        return oldCaseIdentifier;
    }

    public String[] getChangedAttributes() {
        return changedAttributes;
    }

    public String[] getChangedAttributeValues() {
        return changedAttributeValues;
    }

    public ControllableNode getActionNode() {
        return actionNode;
    }

    public Document getDocumentNode() {
        return documentNode;
    }
}
