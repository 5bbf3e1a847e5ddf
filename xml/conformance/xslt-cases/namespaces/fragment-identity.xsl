<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:exsl="http://exslt.org/common"
    exclude-result-prefixes="exsl">
  <!-- The identity rule over a temporary tree made a node set writes each declaration once. -->
  <xsl:output omit-xml-declaration="yes"/>
  <xsl:template match="/">
    <xsl:variable name="r"><w xmlns:t="urn:t"><i/><xsl:copy-of select="/doc/b"/></w></xsl:variable>
    <xsl:apply-templates select="exsl:node-set($r)/w"/>
  </xsl:template>
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
</xsl:stylesheet>
