<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:exsl="http://exslt.org/common"
    exclude-result-prefixes="exsl">
  <!-- A temporary tree's declarations are namespace nodes, inherited by the elements inside, and never
       attributes; a copied element brings its namespaces along. -->
  <xsl:output method="text"/>
  <xsl:template match="/">
    <xsl:variable name="r"><w xmlns:t="urn:t"><i/><xsl:copy-of select="/doc/b"/></w></xsl:variable>
    <xsl:for-each select="exsl:node-set($r)//*">
      <xsl:value-of select="concat(name(), ': ', count(@*), ' attributes; namespaces')"/>
      <xsl:for-each select="namespace::*">
        <xsl:sort select="name()"/>
        <xsl:value-of select="concat(' ', name(), '=', .)"/>
      </xsl:for-each>
      <xsl:text>&#10;</xsl:text>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
