// A comment of the mini-DOM.
package tarvex.xml.parser.v2;

import org.w3c.dom.Comment;

public class CommentImpl extends CharacterDataImpl implements Comment {
    public CommentImpl(String data) {
        super(COMMENT_NODE, "#comment", data);
    }
}
