<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <!-- An attribute named xmlns:p in no namespace is the attribute p: no declaration, written once. -->
  <xsl:output omit-xml-declaration="yes"/>
  <xsl:template match="/">
    <r xmlns:p="urn:p"><xsl:attribute name="xmlns:p" namespace="">urn:other</xsl:attribute><p:e/></r>
  </xsl:template>
</xsl:stylesheet>
