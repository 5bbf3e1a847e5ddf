<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- The html method leaves an ampersand before a brace in an attribute value as it is; elsewhere,
       and in text, it is escaped. -->
  <xsl:output method="html" indent="no"/>
  <xsl:template match="/">
    <html><body><table><tr><td bgcolor="&amp;{{randomrbg}};" title="a&amp;b"/><td><a href="x?a=1&amp;{{b}}">&amp;{</a></td></tr></table></body></html>
  </xsl:template>
</xsl:stylesheet>
